// SELECT: the select list, table sources (tables, views, derived tables, catalogue views), joins and clauses.
#include "sql_translator_impl.h"

#include "text.h"

namespace standin {

// Each item is either *, qualifier.*, alias = expression, or expression with an optional alias. A
// non-star item without a name gets "\x01" plus a counter, so each output column has a distinct
// name.
std::vector<Translator::Impl::SelectItem> Translator::Impl::selectItems() {
  std::vector<SelectItem> items;
  int unnamed = 0;
  do {
    SelectItem it;
    if (peek().isSymbol("*")) {
      take();
      it.star = true;
      it.sql = "*";
    } else if (isName(peek()) && peek(1).isSymbol(".") && peek(2).isSymbol("*")) {
      it.star = true;
      it.sql = quoteName(take().text) + ".*";
      take();
      take();
    } else if ((isName(peek())) && peek(1).isSymbol("=") && !peek(2).isSymbol("=")) {
      it.name = take().text;  // alias = expression
      take();
      Expr e = expression();
      it.sql = e.sql;
      it.type = e.type;
    } else {
      Expr e = expression();
      it.sql = e.sql;
      it.type = e.type;
      // A plain column keeps its own name unless an alias follows.
      if (e.isColumn) it.name = e.column;
      if (acceptWord("as")) {
        const Token& a = take();
        if (a.kind != Token::Kind::Word && a.kind != Token::Kind::QuotedName && a.kind != Token::Kind::String) syntax();
        it.name = a.text;
      } else if (isName(peek()) || peek().kind == Token::Kind::String) {
        it.name = take().text;
      }
    }
    if (!it.star && it.name.empty()) it.name = "\x01" + std::to_string(unnamed++);
    items.push_back(std::move(it));
  } while (acceptSymbol(","));
  return items;
}

// A table source: a table, a view, a catalogue view or a derived table, with its alias.
std::string Translator::Impl::tableSource(std::vector<ScopeTable>& scope) {
  // A derived table must have an alias. Its columns come from the subquery's typed columns, so
  // untyped star items add none.
  if (acceptSymbol("(")) {
    TranslatedStatement sub = selectStatement(true);
    expectSymbol(")");
    acceptWord("as");
    const std::string alias = name();
    std::vector<ColumnInfo> cols;
    for (const ResultColumn& c : sub.typedColumns) cols.push_back(ColumnInfo{c.name, c.type});
    scope.push_back(ScopeTable{alias, cols});
    return "(" + sub.sql + ") AS " + quoteName(alias);
  }
  ObjectName n = objectName();
  std::string sql;
  std::vector<ColumnInfo> cols;
  const std::string s = lowerText(schemaOf(n));
  const std::string last = lowerText(n.parts.back());
  const SqlType sysname = SqlType::text(Base::NVarChar, 128);
  // Stored names containing a dot are split into schema and table, and names without one go under
  // dbo, so sales.orders yields schema sales and table orders. ESCAPE '!' makes _ literal,
  // excluding SQLite's own tables and the __standin ones.
  if (s == "information_schema" && last == "tables") {
    sql = "(SELECT " + quoteText(schema.currentDatabase()) +
          " AS TABLE_CATALOG, CASE WHEN instr(name,'.')>0 THEN substr(name,1,instr(name,'.')-1) ELSE 'dbo' END COLLATE MSSQL AS TABLE_SCHEMA,"
          " CASE WHEN instr(name,'.')>0 THEN substr(name,instr(name,'.')+1) ELSE name END COLLATE MSSQL AS TABLE_NAME,"
          " CASE type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END AS TABLE_TYPE FROM main.sqlite_master"
          " WHERE type IN ('table','view') AND name NOT LIKE 'sqlite!_%' ESCAPE '!' AND name NOT LIKE '!_!_standin%' ESCAPE '!')";
    cols = {{"TABLE_CATALOG", sysname}, {"TABLE_SCHEMA", sysname}, {"TABLE_NAME", sysname}, {"TABLE_TYPE", SqlType::text(Base::VarChar, 10)}};
  } else if (s == "sys" && last == "databases") {
    sql = "(SELECT column1 COLLATE MSSQL AS name, column2 AS database_id, 0 AS state, 'ONLINE' AS state_desc FROM (VALUES ";
    const auto names = schema.databaseNames();
    // database_id is the name's position in the list, counting from 1.
    for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? "," : "") + std::string("(") + quoteText(names[i]) + "," + std::to_string(i + 1) + ")";
    sql += "))";
    cols = {{"name", sysname}, {"database_id", SqlType::of(Base::Int)}, {"state", SqlType::of(Base::TinyInt)}, {"state_desc", SqlType::text(Base::NVarChar, 60)}};
  } else if (s == "sys" && (last == "tables" || last == "views" || last == "objects")) {
    const std::string types = last == "tables" ? "('table')" : last == "views" ? "('view')" : "('table','view')";
    sql = "(SELECT name COLLATE MSSQL AS name, rowid AS object_id, 1 AS schema_id, CASE type WHEN 'view' THEN 'V ' ELSE 'U ' END AS type FROM main.sqlite_master WHERE type IN " +
          types + " AND name NOT LIKE 'sqlite!_%' ESCAPE '!' AND name NOT LIKE '!_!_standin%' ESCAPE '!')";
    cols = {{"name", sysname}, {"object_id", SqlType::of(Base::Int)}, {"schema_id", SqlType::of(Base::Int)}, {"type", SqlType::text(Base::Char, 2)}};
  } else if (s == "sys" && last == "indexes") {
    // The indexes made by CREATE INDEX, with their table's object_id as sys.tables gives it.
    sql = "(SELECT i.name COLLATE MSSQL AS name, t.rowid AS object_id, i.rowid AS index_id, 2 AS type, 'NONCLUSTERED' AS type_desc"
          " FROM main.sqlite_master AS i JOIN main.sqlite_master AS t ON t.type = 'table' AND t.name = i.tbl_name"
          " WHERE i.type = 'index' AND i.sql IS NOT NULL)";
    cols = {{"name", sysname}, {"object_id", SqlType::of(Base::Int)}, {"index_id", SqlType::of(Base::Int)},
            {"type", SqlType::of(Base::TinyInt)}, {"type_desc", SqlType::text(Base::NVarChar, 60)}};
  } else if (s == "sys" || s == "information_schema") {
    // Other names in sys or information_schema are unknown.
    unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
  } else {
    const std::string table = tableName(n);
    auto c = schema.columns(table);
    // A missing table is passed to unresolved as error 208, and the scope then gets no columns for
    // it.
    if (!c) unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
    cols = c.value_or(std::vector<ColumnInfo>{});
    sql = quoteName(table);
  }
  // The default alias is the last name part, so columns can be qualified by the table name.
  std::string alias = n.parts.back();
  if (acceptWord("as")) {
    alias = name();
  } else if (isName(peek()) && !peek().is("with")) {
    alias = take().text;
  }
  if (peek().is("with") && peek(1).isSymbol("(")) {  // table hints such as NOLOCK change nothing here
    take();
    take();
    while (!acceptSymbol(")")) {
      // Without this check, an unclosed hint list would run past the end of the tokens.
      if (atEnd()) syntax();
      take();
    }
  }
  // Every source gets an alias, so the catalogue subqueries are named too.
  scope.push_back(ScopeTable{alias, cols});
  return sql + " AS " + quoteName(alias);
}

std::string Translator::Impl::fromClause(std::vector<ScopeTable>& scope) {
  std::string sql = tableSource(scope);
  for (;;) {
    if (acceptSymbol(",")) {
      sql += ", " + tableSource(scope);
      continue;
    }
    std::string join;
    if (acceptWord("join")) {
      join = " JOIN ";
    } else if (peek().is("inner") && peek(1).is("join")) {
      take(), take();
      join = " JOIN ";
    } else if ((peek().is("left") || peek().is("right")) && (peek(1).is("join") || (peek(1).is("outer") && peek(2).is("join")))) {
      join = peek().is("left") ? " LEFT JOIN " : " RIGHT JOIN ";
      take();
      acceptWord("outer");
      take();
    } else if (peek().is("cross") && peek(1).is("join")) {
      take(), take();
      sql += " CROSS JOIN " + tableSource(scope);
      continue;
    } else {
      return sql;
    }
    sql += join + tableSource(scope);
    // The ON condition can name any table joined so far, so a copy of the scope is pushed for it
    // and popped afterwards.
    scopes.push_back(scope);
    expectWord("on");
    sql += " ON " + expression().sql;
    scopes.pop_back();
  }
}

// SELECT ...; as a subquery it leaves the closing parenthesis to the caller.
TranslatedStatement Translator::Impl::selectStatement(bool subquery) {
  expectWord("select");
  std::string head = "SELECT ";
  if (acceptWord("distinct")) head += "DISTINCT ";
  else acceptWord("all");
  std::string limit;
  if (acceptWord("top")) {
    if (acceptSymbol("(")) {
      limit = expression().sql;
      expectSymbol(")");
    } else {
      if (peek().kind != Token::Kind::Number && peek().kind != Token::Kind::Variable) syntax();
      limit = primary().sql;
    }
    // PERCENT and WITH TIES raise a syntax error.
    if (peek().is("percent") || (peek().is("with") && peek(1).is("ties"))) throw syntaxError(peek().text);
  }
  // The select list names columns of the FROM clause that follows it: read it
  // once to find its end, translate the rest, then translate it with the tables known.
  const std::size_t itemsStart = pos;
  // The first pass over the select list runs with an empty scope, and its result is discarded; it
  // only finds where FROM starts.
  scopes.emplace_back();
  selectItems();
  std::vector<ScopeTable> scope;
  std::string tail;
  const bool readsTable = acceptWord("from");
  if (readsTable) tail += " FROM " + fromClause(scope);
  // The FROM tables become the innermost scope for WHERE, GROUP BY, HAVING and the second pass
  // over the select list.
  scopes.back() = scope;
  if (acceptWord("where")) tail += " WHERE " + expression().sql;
  if (peek().is("group") && peek(1).is("by")) {
    take(), take();
    tail += " GROUP BY ";
    do {
      tail += expression().sql;
      // The comma is emitted here, before acceptSymbol consumes it.
      if (peek().isSymbol(",")) tail += ",";
    } while (acceptSymbol(","));
  }
  if (acceptWord("having")) tail += " HAVING " + expression().sql;
  const std::size_t itemsEnd = pos;
  // This rewinds to the select list and reads it again with the tables known, then jumps back past
  // HAVING.
  pos = itemsStart;
  std::vector<SelectItem> items = selectItems();
  pos = itemsEnd;
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Query;
  st.readsTable = readsTable;
  std::string list;
  for (const SelectItem& it : items) {
    if (!list.empty()) list += ", ";
    if (it.star) {
      list += it.sql;
      continue;
    }
    // Every non-star item gets AS with its name, including the generated "\x01n" names. Star items
    // are left out of typedColumns.
    list += it.sql + " AS " + quoteName(it.name);
    st.typedColumns.push_back(ResultColumn{it.name, it.type});
  }
  // Only a lone * over a single source is typed from that source's columns. A * over a join gives
  // no typed columns.
  if (items.size() == 1 && items[0].star && scope.size() == 1) {
    for (const ColumnInfo& c : scope[0].columns) st.typedColumns.push_back(ResultColumn{c.name, c.type});
  }
  st.sql = head + list + tail;
  while (peek().is("union")) {
    take();
    st.sql += acceptWord("all") ? " UNION ALL " : " UNION ";
    // This branch's scope is popped before the next SELECT, so the next branch does not see it. A
    // fresh scope is then pushed for the pop at the end. The recursive call also reads any further
    // UNIONs.
    scopes.pop_back();
    TranslatedStatement next = selectStatement(true);
    scopes.emplace_back();
    st.sql += next.sql;
  }
  if (peek().is("order") && peek(1).is("by")) {
    // ORDER BY in a subquery is accepted only with TOP; otherwise it raises error 1033.
    if (subquery && limit.empty()) throw SqlError(1033, 15, 1, "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, and common table expressions, unless TOP, OFFSET or FOR XML is also specified.");
    take(), take();
    st.sql += " ORDER BY ";
    do {
      Expr e = expression();
      st.sql += e.sql;
      if (acceptWord("desc")) st.sql += " DESC";
      else acceptWord("asc");
      if (peek().isSymbol(",")) st.sql += ", ";
    } while (acceptSymbol(","));
  }
  // TOP becomes LIMIT, placed last, after ORDER BY, as SQLite requires.
  if (!limit.empty()) st.sql += " LIMIT " + limit;
  scopes.pop_back();
  return st;
}
}  // namespace standin
