// INSERT, UPDATE and DELETE: target columns, values converted to the column types, OUTPUT inserted.
#include "sql_translator_impl.h"

#include "text.h"

namespace standin {

// Wraps the value in mssql_coerce with the column's declared type, the flag 1 and whatever
// sourceType adds for e.
std::string Translator::Impl::assignValue(const Expr& e, const ColumnInfo& c) {
  return "mssql_coerce(" + e.sql + "," + quoteText(c.type.declaration()) + ",1" + sourceType(e) + ")";
}

// Names match case-insensitively. An unknown name goes to unresolved and yields a placeholder
// nvarchar(-1) column, so parsing can continue.
ColumnInfo Translator::Impl::findColumn(const std::vector<ColumnInfo>& cols, const std::string& n) {
  for (const ColumnInfo& c : cols) {
    if (lowerText(c.name) == lowerText(n)) return c;
  }
  unresolved(SqlError(207, 16, 1, "Invalid column name '" + n + "'."));
  return ColumnInfo{n, SqlType::text(Base::NVarChar, -1)};
}

TranslatedStatement Translator::Impl::insertStatement() {
  expectWord("insert");
  acceptWord("into");
  ObjectName n = objectName();
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Insert;
  st.table = tableName(n);
  auto cols = schema.columns(st.table);
  if (!cols) unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
  // For an unknown table the column list is empty. Parsing goes on, but the VALUES rows are
  // neither checked nor kept.
  const bool known = cols.has_value();
  if (!known) cols.emplace();
  st.identity = schema.identity(st.table);
  std::vector<ColumnInfo> targets;
  if (acceptSymbol("(")) {
    do {
      const std::string c = name();
      targets.push_back(findColumn(*cols, c));
      // Naming the identity column in the list is error 544.
      if (st.identity && lowerText(targets.back().name) == lowerText(st.identity->column))
        unresolved(SqlError(544, 16, 1, "Cannot insert explicit value for identity column in table '" + n.parts.back() + "' when IDENTITY_INSERT is set to OFF."));
    } while (acceptSymbol(","));
    expectSymbol(")");
  } else {
    // With no column list, the targets are every column except the identity column, in table
    // order.
    for (const ColumnInfo& c : *cols) {
      if (!st.identity || lowerText(c.name) != lowerText(st.identity->column)) targets.push_back(c);
    }
  }
  if (acceptWord("output")) {
    // The inserted scope lets OUTPUT expressions name inserted.col. It is popped once the list has
    // been read.
    scopes.push_back({ScopeTable{"inserted", *cols}});
    std::string list;
    do {
      if (peek().is("inserted") && peek(1).isSymbol(".") && peek(2).isSymbol("*")) {
        take(), take(), take();
        for (const ColumnInfo& c : *cols) {
          list += (list.empty() ? "" : ", ") + std::string("\"inserted\".") + quoteName(c.name);
          st.outputColumns.push_back(ResultColumn{c.name, c.type});
        }
        continue;
      }
      Expr e = expression();
      // An expression that is a plain column is named after that column unless AS gives an alias.
      std::string alias = e.isColumn ? e.column : "";
      if (acceptWord("as")) alias = take().text;
      list += (list.empty() ? "" : ", ") + e.sql;
      st.outputColumns.push_back(ResultColumn{alias, e.type});
    } while (acceptSymbol(","));
    scopes.pop_back();
    // The select ends with "WHERE rowid = " and is complete only once a row id is appended.
    st.outputSelect = "SELECT " + list + " FROM " + quoteName(st.table) + " AS \"inserted\" WHERE rowid = ";
  }
  for (const ColumnInfo& c : targets) st.insertColumns.push_back(quoteName(c.name));
  // DEFAULT VALUES gives one empty row with no columns.
  if (peek().is("default") && peek(1).is("values")) {
    take(), take();
    st.insertColumns.clear();
    st.insertRows.emplace_back();
    return st;
  }
  if (!acceptWord("values")) {
    if (peek().is("select")) throw SqlError(102, 15, 1, "Incorrect syntax near 'select'. INSERT ... SELECT is not supported by this server.");
    syntax();
  }
  do {
    expectSymbol("(");
    std::vector<std::string> row;
    std::size_t i = 0;
    do {
      if (peek().is("default")) {
        throw SqlError(102, 15, 1, "Incorrect syntax near 'DEFAULT'. DEFAULT in VALUES is not supported by this server.");
      }
      Expr e = expression();
      // Values beyond the targets are not converted but are still counted, so the count check
      // below reports error 110.
      if (i < targets.size()) row.push_back(assignValue(e, targets[i]));
      ++i;
    } while (acceptSymbol(","));
    expectSymbol(")");
    // For an unknown table the row is skipped without any count check.
    if (!known) continue;
    if (i > targets.size())
      throw SqlError(110, 15, 1, "There are fewer columns in the INSERT statement than values specified in the VALUES clause. The number of values in the VALUES clause must match the number of columns specified in the INSERT statement.");
    if (i < targets.size())
      throw SqlError(109, 15, 1, "There are more columns in the INSERT statement than values specified in the VALUES clause. The number of values in the VALUES clause must match the number of columns specified in the INSERT statement.");
    st.insertRows.push_back(std::move(row));
  } while (acceptSymbol(","));
  return st;
}

TranslatedStatement Translator::Impl::updateStatement() {
  expectWord("update");
  // UPDATE TOP is refused as a syntax error.
  if (peek().is("top")) syntax();
  ObjectName n = objectName();
  const std::string table = tableName(n);
  auto cols = schema.columns(table);
  if (!cols) unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
  if (!cols) cols.emplace();
  auto ident = schema.identity(table);
  // The scope is named after the last part of the name, which matches the AS alias in the SQL
  // produced below.
  scopes.push_back({ScopeTable{n.parts.back(), *cols}});
  expectWord("set");
  std::string sets;
  do {
    std::string c = name();
    // A qualified target "t.col" keeps only the column name.
    if (acceptSymbol(".")) c = name();  // t.col
    const ColumnInfo col = findColumn(*cols, c);
    // Assigning to the identity column is error 8102.
    if (ident && lowerText(ident->column) == lowerText(col.name))
      unresolved(SqlError(8102, 16, 1, "Cannot update identity column '" + col.name + "'."));
    expectSymbol("=");
    Expr e = expression();
    sets += (sets.empty() ? "" : ", ") + quoteName(col.name) + " = " + assignValue(e, col);
  } while (acceptSymbol(","));
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Modify;
  st.sql = "UPDATE " + quoteName(table) + " AS " + quoteName(n.parts.back()) + " SET " + sets;
  // UPDATE ... FROM is refused before WHERE is read.
  if (peek().is("from")) throw SqlError(102, 15, 1, "Incorrect syntax near 'FROM'. UPDATE ... FROM is not supported by this server.");
  if (acceptWord("where")) st.sql += " WHERE " + expression().sql;
  // The scope stays in place until WHERE has been translated, so its column names resolve.
  scopes.pop_back();
  return st;
}

TranslatedStatement Translator::Impl::deleteStatement() {
  expectWord("delete");
  acceptWord("from");
  ObjectName n = objectName();
  const std::string table = tableName(n);
  auto cols = schema.columns(table);
  if (!cols) unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
  // A missing table still gets a scope with no columns, so a WHERE clause can be parsed.
  scopes.push_back({ScopeTable{n.parts.back(), cols.value_or(std::vector<ColumnInfo>{})}});
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Modify;
  // The alias repeats the last part of the name, as in UPDATE.
  st.sql = "DELETE FROM " + quoteName(table) + " AS " + quoteName(n.parts.back());
  if (acceptWord("where")) st.sql += " WHERE " + expression().sql;
  scopes.pop_back();
  return st;
}
}  // namespace standin
