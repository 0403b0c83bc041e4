// CREATE TABLE, CREATE VIEW, CREATE INDEX, CREATE SCHEMA, CREATE DATABASE and DROP.
#include "sql_translator_impl.h"

#include "text.h"

namespace standin {

// CREATE TABLE and VIEW consume their keyword here. The index forms are only peeked, so
// createIndex reads UNIQUE and CLUSTERED itself.
TranslatedStatement Translator::Impl::createStatement() {
  expectWord("create");
  if (acceptWord("table")) return createTable();
  if (acceptWord("view")) return createView();
  if (peek().is("index") || peek().is("unique") || peek().is("clustered") || peek().is("nonclustered")) return createIndex();
  TranslatedStatement st;
  if (acceptWord("schema")) {
    const std::string sch = name();
    // The AUTHORIZATION owner is read and dropped.
    if (acceptWord("authorization")) name();
    // dbo counts as existing, so it cannot be created. A new schema is recorded as a row in
    // __standin_schemas, not as DDL.
    if (lowerText(sch) == "dbo" || schema.schemaExists(sch))
      unresolved(SqlError(2714, 16, 6, "There is already an object named '" + sch + "' in the database."));
    st.kind = TranslatedStatement::Kind::Ddl;
    st.sql = std::string("INSERT INTO __standin_schemas (name) VALUES (") + quoteText(sch) + ")";
  } else if (acceptWord("database")) {
    st.kind = TranslatedStatement::Kind::CreateDatabase;
    st.name = name();
  } else if (peek().is("procedure") || peek().is("proc") || peek().is("function") || peek().is("trigger")) {
    // Error 102 also explains that these object kinds are not supported.
    throw SqlError(102, 15, 1, "Incorrect syntax near '" + peek().text + "'. Procedures, functions and triggers are not supported by this server.");
  } else {
    syntax();
  }
  return st;
}

void Translator::Impl::requireSchema(const ObjectName& n) {
  const std::string sch = schemaOf(n);
  // dbo always passes. Other schemas must have been recorded by CREATE SCHEMA.
  if (lowerText(sch) != "dbo" && !schema.schemaExists(sch))
    unresolved(SqlError(2760, 16, 1, "The specified schema name \"" + sch + "\" either does not exist or you do not have permission to use it."));
}

TranslatedStatement Translator::Impl::createTable() {
  ObjectName n = objectName();
  requireSchema(n);
  const std::string table = tableName(n);
  // The duplicate-name error goes to unresolved instead of being thrown like the syntax errors.
  if (schema.columns(table)) unresolved(SqlError(2714, 16, 6, "There is already an object named '" + n.parts.back() + "' in the database."));
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::CreateTable;
  st.table = table;
  expectSymbol("(");
  std::vector<std::string> defs;
  std::vector<std::string> names;
  // number counts column definitions only, not table constraints. It fixes where each column goes
  // in defs and is passed to typeName.
  int number = 0;
  bool hasPrimaryKey = false;
  do {
    // A table-level PRIMARY KEY or UNIQUE constraint. Its name and CLUSTERED or NONCLUSTERED are
    // read and dropped, and ASC or DESC on each column is discarded.
    if (peek().is("constraint") || peek().is("primary") || peek().is("unique")) {
      if (acceptWord("constraint")) name();
      const bool pk = acceptWord("primary");
      if (pk) expectWord("key");
      else expectWord("unique");
      // hasPrimaryKey is shared with column-level PRIMARY KEY below, so one of each also fails
      // with error 8110.
      if (pk && hasPrimaryKey) throw SqlError(8110, 16, 0, "Cannot add multiple PRIMARY KEY constraints to table '" + n.parts.back() + "'.");
      hasPrimaryKey = hasPrimaryKey || pk;
      if (!acceptWord("clustered")) acceptWord("nonclustered");
      expectSymbol("(");
      std::string list;
      do {
        list += (list.empty() ? "" : ",") + quoteName(name());
        if (!acceptWord("asc")) acceptWord("desc");
      } while (acceptSymbol(","));
      expectSymbol(")");
      defs.push_back(std::string(pk ? "PRIMARY KEY(" : "UNIQUE(") + list + ")");
      continue;
    }
    ++number;
    const std::string col = name();
    // Column names are compared case-insensitively, so Id and ID collide with error 2705.
    for (const std::string& existing : names) {
      if (lowerText(existing) == lowerText(col))
        throw SqlError(2705, 16, 3, "Column names in each table must be unique. Column name '" + col + "' in table '" + n.parts.back() + "' is specified more than once.");
    }
    names.push_back(col);
    SqlType type = typeName(1, number);
    std::string def = quoteName(col) + " " + type.declaration();
    // Text columns always get the MSSQL collation; any COLLATE clause is read later and ignored.
    if (type.isText()) def += " COLLATE MSSQL";
    bool notNull = false, primary = false, unique = false;
    std::string defaultSql;
    for (;;) {
      if (acceptWord("identity")) {
        if (st.identity) throw SqlError(2744, 16, 2, "Multiple identity columns specified for table '" + n.parts.back() + "'. Only one identity column per table is allowed.");
        // Identity is allowed only on integer types or on decimal with scale 0.
        if (!type.isInteger() && !(type.base == Base::Decimal && type.scale == 0))
          throw SqlError(2749, 16, 2, "Identity column '" + col + "' must be of data type int, bigint, smallint, tinyint, or decimal or numeric with a scale of 0, and constrained to be nonnullable.");
        // Without "(seed, step)" the identity starts at 1 and steps by 1. A leading minus is read
        // as its own symbol, so IDENTITY(-5,-1) gives seed -5 and step -1.
        IdentityInfo id{col, 1, 1};
        if (acceptSymbol("(")) {
          auto signedNumber = [&]() {
            const bool minus = acceptSymbol("-");
            if (peek().kind != Token::Kind::Number) syntax();
            const long long v = std::stoll(take().text);
            return minus ? -v : v;
          };
          id.seed = signedNumber();
          expectSymbol(",");
          id.step = signedNumber();
          expectSymbol(")");
          if (id.step == 0) throw SqlError(2748, 16, 1, "Cannot specify a zero increment for identity column '" + col + "'.");
        }
        st.identity = id;
        // An identity column is always NOT NULL.
        notNull = true;
      } else if (peek().is("not") && peek(1).is("null")) {
        take(), take();
        notNull = true;
      } else if (acceptWord("null")) {
      } else if (acceptWord("default")) {
        // The default is read as a single unary expression, with inDefinition set only while it is
        // parsed. The value is coerced to the column's declared type.
        inDefinition = true;
        Expr e = unary();
        inDefinition = false;
        defaultSql = "mssql_coerce(" + e.sql + "," + quoteText(type.declaration()) + ",1)";
      } else if (peek().is("constraint")) {
        take();
        name();
      } else if (peek().is("primary") && peek(1).is("key")) {
        take(), take();
        if (hasPrimaryKey) throw SqlError(8110, 16, 0, "Cannot add multiple PRIMARY KEY constraints to table '" + n.parts.back() + "'.");
        // A column PRIMARY KEY also makes the column NOT NULL and blocks any later key.
        hasPrimaryKey = primary = notNull = true;
        if (!acceptWord("clustered")) acceptWord("nonclustered");
      } else if (acceptWord("unique")) {
        unique = true;
        if (!acceptWord("clustered")) acceptWord("nonclustered");
      } else if (acceptWord("collate")) {
        // The collation name is read and dropped.
        name();
      } else {
        // Any other word ends the column's options; the next token must then be ',' or ')'.
        break;
      }
    }
    if (notNull) def += " NOT NULL";
    if (!defaultSql.empty()) def += " DEFAULT (" + defaultSql + ")";
    if (primary) def += " PRIMARY KEY";
    if (unique) def += " UNIQUE";
    // Columns keep their declared order ahead of all constraints. For "a, PRIMARY KEY(a), b", defs
    // goes [a], then [a, PK], then b is inserted at index 1, giving [a, b, PK].
    defs.insert(defs.begin() + static_cast<long>(number - 1), def);
  } while (acceptSymbol(","));
  expectSymbol(")");
  st.sql = "CREATE TABLE " + quoteName(table) + " (";
  for (std::size_t i = 0; i < defs.size(); ++i) st.sql += (i ? ", " : "") + defs[i];
  st.sql += ")";
  return st;
}

TranslatedStatement Translator::Impl::createView() {
  ObjectName n = objectName();
  requireSchema(n);
  const std::string view = tableName(n);
  // Checks the view name against the same tables and views lookup that CREATE TABLE uses.
  if (schema.columns(view)) unresolved(SqlError(2714, 16, 3, "There is already an object named '" + n.parts.back() + "' in the database."));
  expectWord("as");
  inDefinition = true;
  // inDefinition stays set for the whole SELECT, as it does for a DEFAULT expression.
  TranslatedStatement sel = selectStatement(false);
  inDefinition = false;
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Ddl;
  st.sql = "CREATE VIEW " + quoteName(view) + " AS " + sel.sql;
  return st;
}

TranslatedStatement Translator::Impl::dropStatement() {
  expectWord("drop");
  // Only DROP VIEW or DROP TABLE; both produce a DropTable statement.
  const bool isView = acceptWord("view");
  if (!isView) expectWord("table");
  bool ifExists = false;
  if (peek().is("if") && peek(1).is("exists")) {
    take(), take();
    ifExists = true;
  }
  ObjectName n = objectName();
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::DropTable;
  st.table = tableName(n);
  // IF EXISTS on a missing object yields a default TranslatedStatement and no DROP.
  if (!schema.columns(st.table) && ifExists) return TranslatedStatement{};
  // A missing object is reported when the statement runs, so that a skipped IF branch may name one.
  st.name = std::string("Cannot drop the ") + (isView ? "view" : "table") + " '" + n.display + "', because it does not exist or you do not have permission.";
  st.sql = std::string(isView ? "DROP VIEW " : "DROP TABLE ") + quoteName(st.table);
  return st;
}
// CREATE [UNIQUE] [[NON]CLUSTERED] INDEX name ON table (column [ASC|DESC], ...). Index names are
// kept per database here (SQLite's rule), which is stricter than SQL Server's per table.
TranslatedStatement Translator::Impl::createIndex() {
  // Only NONCLUSTERED or no keyword passes; CLUSTERED is error 1902.
  const bool unique = acceptWord("unique");
  if (!acceptWord("nonclustered") && acceptWord("clustered"))
    throw SqlError(1902, 16, 3, "Cannot create more than one clustered index on a table. This server keeps every table clustered on its primary key.");
  expectWord("index");
  const std::string index = name();
  expectWord("on");
  ObjectName n = objectName();
  const std::string table = tableName(n);
  auto cols = schema.columns(table);
  // With the table missing, cols is empty, so each listed column also reaches findColumn's
  // invalid-name error.
  if (!cols) unresolved(SqlError(1088, 16, 12, "Cannot find the object \"" + n.display + "\" because it does not exist or you do not have permissions."));
  expectSymbol("(");
  std::string list;
  do {
    const ColumnInfo c = findColumn(cols.value_or(std::vector<ColumnInfo>{}), name());
    list += (list.empty() ? "" : ",") + quoteName(c.name);
    // DESC is kept. ASC is dropped because it is the default order.
    if (acceptWord("desc")) list += " DESC";
    else acceptWord("asc");
  } while (acceptSymbol(","));
  expectSymbol(")");
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Ddl;
  st.sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + quoteName(index) + " ON " + quoteName(table) + " (" + list + ")";
  return st;
}

}  // namespace standin
