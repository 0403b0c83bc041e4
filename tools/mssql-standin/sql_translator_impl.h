// The translator's reader, shared by the files that translate each kind of statement:
// sql_translator.cpp (tokens, names, types, statement dispatch), sql_translate_expression.cpp,
// sql_translate_function.cpp, sql_translate_select.cpp, sql_translate_dml.cpp,
// sql_translate_ddl.cpp, sql_translate_session.cpp and sql_translate_backup.cpp.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql_error.h"
#include "sql_translator.h"

namespace standin {

// One translated expression (inside the translator only) with what is known of its type.
struct Expr {
  Expr() = default;
  Expr(std::string s, SqlType t) : sql(std::move(s)), type(t) {}
  std::string sql;
  SqlType type;
  bool isColumn = false;
  std::string column;  // name of a plain column reference
  bool isStringLiteral = false;
};

struct ScopeTable {
  std::string alias;  // how the statement names it
  std::vector<ColumnInfo> columns;
};

struct Translator::Impl {
  using Base = SqlType::Base;

  const std::vector<Token>& toks;
  SchemaView& schema;
  std::size_t pos = 0;
  std::vector<std::vector<ScopeTable>> scopes;  // innermost last
  bool inDefinition = false;                    // views and defaults: getdate() stays a call
  // A syntax check of the whole batch before it runs: names of objects made by
  // earlier statements of the batch cannot be resolved yet, so their errors wait.
  bool dryRun = false;
  void unresolved(const SqlError& e) const {
    if (!dryRun) throw e;
  }
  std::string getdateLiteral;
  int statementLine = 1;  // where the statement being read starts

  Impl(const std::vector<Token>& t, SchemaView& s) : toks(t), schema(s) {}

  // ---- tokens (sql_translator.cpp) ----
  const Token& peek(std::size_t ahead = 0) const { return toks[std::min(pos + ahead, toks.size() - 1)]; }
  bool atEnd() const { return peek().kind == Token::Kind::End; }
  const Token& take();
  [[noreturn]] void syntax() const;
  bool acceptWord(std::string_view w);
  void expectWord(std::string_view w);
  bool acceptSymbol(std::string_view s);
  void expectSymbol(std::string_view s);
  static bool isClauseWord(const Token& t);
  static bool startsStatement(const Token& t);
  bool isName(const Token& t) const;
  std::string name();
  std::string getdate();

  // ---- names and scopes (sql_translator.cpp) ----
  // A possibly qualified object name: [db.][schema.]name.
  struct ObjectName {
    std::vector<std::string> parts;
    std::string display;  // as written, for messages
  };
  ObjectName objectName();
  std::string schemaOf(const ObjectName& n) const { return n.parts.size() >= 2 ? n.parts[n.parts.size() - 2] : "dbo"; }
  // SQLite table name for a user object; throws 208 for another database.
  std::string tableName(const ObjectName& n);
  std::optional<SqlType> resolveColumn(const std::string& qualifier, const std::string& col);
  // A type name with its length, as in CAST and CREATE TABLE; defaultLength for (n)(var)char without one.
  SqlType typeName(int defaultLength, int columnNumber);

  // ---- statements ----
  std::optional<TranslatedStatement> next();

  // ---- expressions (sql_translate_expression.cpp) ----
  Expr expression() { return orExpr(); }
  Expr orExpr();
  Expr andExpr();
  Expr notExpr();
  static void alignForComparison(Expr& a, Expr& b);
  // mssql_coerce's optional last argument: a text that is not Unicode names itself
  // "varchar" in conversion errors, as SQL Server's messages do; empty otherwise.
  static std::string sourceType(const Expr& e) {
    return e.type.base == SqlType::Base::VarChar || e.type.base == SqlType::Base::Char ? ",'varchar'" : "";
  }
  Expr predicate();
  static SqlType numericResult(const SqlType& a, const SqlType& b);
  Expr additive();
  Expr multiplicative();
  Expr unary();
  static SqlType numberType(const std::string& text);
  Expr primary();
  Expr caseExpr();

  // ---- built-in functions (sql_translate_function.cpp) ----
  // A date-time expression converted to a text type becomes its ISO text; anything else stays.
  std::string dateAsText(const Expr& e, const SqlType& target);
  std::string datepartArg();
  std::vector<Expr> arguments();
  Expr functionCall();

  // ---- SELECT (sql_translate_select.cpp) ----
  struct SelectItem {
    bool star = false;
    std::string sql;
    std::string name;
    SqlType type;
  };
  std::vector<SelectItem> selectItems();
  std::string tableSource(std::vector<ScopeTable>& scope);
  std::string fromClause(std::vector<ScopeTable>& scope);
  TranslatedStatement selectStatement(bool subquery);

  // ---- INSERT / UPDATE / DELETE (sql_translate_dml.cpp) ----
  std::string assignValue(const Expr& e, const ColumnInfo& c);
  ColumnInfo findColumn(const std::vector<ColumnInfo>& cols, const std::string& n);
  TranslatedStatement insertStatement();
  TranslatedStatement updateStatement();
  TranslatedStatement deleteStatement();

  // ---- CREATE / DROP (sql_translate_ddl.cpp) ----
  void requireSchema(const ObjectName& n);
  TranslatedStatement createStatement();
  TranslatedStatement createTable();
  TranslatedStatement createView();
  TranslatedStatement createIndex();
  TranslatedStatement dropStatement();

  // ---- SET, USE, transactions (sql_translate_session.cpp) ----
  TranslatedStatement setStatement();
  TranslatedStatement useStatement();
  TranslatedStatement transactionStatement();
  std::string transactionName();
  // EXEC of a system procedure and WAITFOR.
  TranslatedStatement execStatement();
  TranslatedStatement waitforStatement();

  // ---- BACKUP (sql_translate_backup.cpp) ----
  TranslatedStatement backupStatement();
};

}  // namespace standin
