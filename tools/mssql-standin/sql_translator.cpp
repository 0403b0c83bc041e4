// T-SQL to SQLite: a recursive-descent reader of the statements the server supports, emitting SQLite text.
// This file holds what every kind of statement shares (tokens, names, types) and the dispatch by statement;
// each kind is translated in its own sql_translate_*.cpp.
#include "sql_translator.h"

#include <algorithm>

#include "sql_error.h"
#include "sql_translator_impl.h"
#include "text.h"

namespace standin {

// Embedded double quotes are doubled; e.g. a"b becomes "a""b".
std::string quoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Embedded single quotes are doubled; e.g. O'Brien becomes 'O''Brien'.
std::string quoteText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

namespace {

// Words that begin a statement; they let a statement end without a semicolon and stop argument
// lists and optional names.
const char* const kStatementStarts[] = {"select", "insert", "update", "delete", "create", "drop", "use", "set", "backup",
                                        "begin", "commit", "rollback", "save", "declare", "exec", "execute", "if", "print", "alter",
                                        "truncate", "with", "while", "return", "go", "waitfor"};

// Words that end a select item list, a table source or an expression.
const char* const kClauseWords[] = {"from", "where", "group", "having", "order", "union", "except", "intersect", "on",
                                    "join", "inner", "left", "right", "cross", "full", "outer", "as", "values", "output",
                                    "set", "into", "when", "then", "else", "end", "and", "or", "not", "is", "in", "like",
                                    "between", "asc", "desc", "option", "for", "collate", "escape", "default"};

}  // namespace

// pos never moves past the last token, so reading on at the end keeps returning that token instead
// of running off the vector.
const Token& Translator::Impl::take() {
  const Token& t = peek();
  if (pos < toks.size() - 1) ++pos;
  return t;
}

void Translator::Impl::syntax() const {
  const Token& t = peek();
  // At the end of the tokens the error names the token before it, so the message points at the
  // last thing read; a binary token gets its 0x prefix back.
  const Token& at = t.kind == Token::Kind::End && pos > 0 ? toks[pos - 1] : t;
  SqlError e = syntaxError(at.kind == Token::Kind::Binary ? "0x" + at.text : at.text);
  e.setLine(at.line);
  throw e;
}

// Consumes the word only when it matches, and reports whether it did; the expect forms below turn
// a mismatch into a syntax error.
bool Translator::Impl::acceptWord(std::string_view w) {
  if (peek().is(w)) {
    take();
    return true;
  }
  return false;
}

void Translator::Impl::expectWord(std::string_view w) {
  if (!acceptWord(w)) syntax();
}

bool Translator::Impl::acceptSymbol(std::string_view s) {
  if (peek().isSymbol(s)) {
    take();
    return true;
  }
  return false;
}

void Translator::Impl::expectSymbol(std::string_view s) {
  if (!acceptSymbol(s)) syntax();
}

// Statement starts count as clause words too, so a bare word such as "from" or "select" is never
// taken as a name or alias; only plain word tokens are checked.
bool Translator::Impl::isClauseWord(const Token& t) {
  if (t.kind != Token::Kind::Word) return false;
  for (const char* w : kClauseWords) {
    if (t.is(w)) return true;
  }
  for (const char* w : kStatementStarts) {
    if (t.is(w)) return true;
  }
  return false;
}

bool Translator::Impl::isName(const Token& t) const {
  // A quoted name is always a name, even when it is spelled like a keyword.
  return t.kind == Token::Kind::QuotedName || (t.kind == Token::Kind::Word && !isClauseWord(t));
}

std::string Translator::Impl::name() {
  if (!isName(peek())) syntax();
  return take().text;
}

std::string Translator::Impl::getdate() {
  // In view and default definitions getdate() stays a call, so it is evaluated each time the
  // definition is used.
  if (inDefinition) return "mssql_getdate()";
  // getdate() is evaluated once per statement, as in SQL Server.
  if (getdateLiteral.empty()) {
    auto v = schema.systemValue("getdate()");
    getdateLiteral = v ? v->first : "mssql_getdate()";
  }
  return getdateLiteral;
}

Translator::Impl::ObjectName Translator::Impl::objectName() {
  ObjectName n;
  n.parts.push_back(name());
  while (peek().isSymbol(".")) {
    take();
    // An empty schema part, as in shop..orders, becomes dbo: parts {shop, dbo, orders}, display
    // "shop.dbo.orders".
    if (peek().isSymbol(".")) {  // db..table
      n.parts.push_back("dbo");
      continue;
    }
    n.parts.push_back(name());
  }
  for (std::size_t i = 0; i < n.parts.size(); ++i) n.display += (i ? "." : "") + n.parts[i];
  // More than three parts, e.g. a.b.c.d, is a syntax error, checked only after the whole name is
  // read.
  if (n.parts.size() > 3) syntax();
  return n;
}

// SQLite table name for a user object; throws 208 for another database.
std::string Translator::Impl::tableName(const ObjectName& n) {
  // A three-part name must name the current database, compared case-insensitively; in a dry run
  // the error is skipped and the name is still mapped.
  if (n.parts.size() == 3 && lowerText(n.parts[0]) != lowerText(schema.currentDatabase()))
    unresolved(SqlError(208, 16, 1, "Invalid object name '" + n.display + "'."));
  const std::string s = lowerText(schemaOf(n));
  // dbo objects keep their bare name and other schemas prefix it; e.g. sales.orders maps to
  // "sales.orders" and dbo.orders to "orders".
  if (s == "dbo") return n.parts.back();
  return schemaOf(n) + "." + n.parts.back();
}

std::optional<SqlType> Translator::Impl::resolveColumn(const std::string& qualifier, const std::string& col) {
  // Innermost scope first, so a subquery's own tables shadow outer ones; within a scope the first
  // matching table in order wins, and an empty qualifier matches any alias.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    for (const ScopeTable& t : *it) {
      if (!qualifier.empty() && lowerText(t.alias) != lowerText(qualifier)) continue;
      for (const ColumnInfo& c : t.columns) {
        if (lowerText(c.name) == lowerText(col)) return c.type;
      }
    }
  }
  return std::nullopt;
}

// A type name with its length, as in CAST and CREATE TABLE; defaultLength for (n)(var)char without one.
SqlType Translator::Impl::typeName(int defaultLength, int columnNumber) {
  const std::string n = name();
  auto base = SqlType::baseFromName(n);
  if (!base) {
    throw SqlError(2715, 16, 6, "Column, parameter, or variable #" + std::to_string(columnNumber) + ": Cannot find data type " + n + ".");
  }
  SqlType t = SqlType::of(*base);
  // Text and binary types take defaultLength until an explicit length below replaces it.
  if (t.isText() || t.isBinary()) t.length = defaultLength;
  // float(n) gives real for n up to 24 and float above that; e.g. float(24) is Real, float(53)
  // stays Float.
  if (t.base == Base::Float && acceptSymbol("(")) {  // float(n): n <= 24 is real
    const int bits = std::stoi(take().text);
    expectSymbol(")");
    if (bits <= 24) t.base = Base::Real;
    return t;
  }
  if (acceptSymbol("(")) {
    if (t.isText() || t.isBinary()) {
      if (acceptWord("max")) {
        // A length of -1 stands for MAX.
        t.length = -1;
      } else {
        if (peek().kind != Token::Kind::Number) syntax();
        t.length = std::stoi(take().text);
        // The limit is 4000 for Unicode types and 8000 otherwise; e.g. nvarchar(5000) throws 2717.
        const int limit = t.isUnicode() ? 4000 : 8000;
        if (t.length < 1 || t.length > limit)
          throw SqlError(2717, 16, 2, "The size (" + std::to_string(t.length) + ") given to the type '" + n + "' exceeds the maximum allowed for any data type (" + std::to_string(limit) + ").");
      }
    } else if (t.base == Base::Decimal) {
      if (peek().kind != Token::Kind::Number) syntax();
      t.precision = std::stoi(take().text);
      // The scale defaults to 0, so decimal(10) is precision 10, scale 0.
      t.scale = 0;
      if (acceptSymbol(",")) {
        if (peek().kind != Token::Kind::Number) syntax();
        t.scale = std::stoi(take().text);
      }
      // Precision must be 1 to 38 and scale no greater than precision; e.g. decimal(5,6) throws
      // 2750.
      if (t.precision < 1 || t.precision > 38 || t.scale > t.precision)
        throw SqlError(2750, 16, 1, "Column or parameter #" + std::to_string(columnNumber) + ": Specified column precision " + std::to_string(t.precision) + " is greater than the maximum precision of 38.");
    } else if (t.hasFractionalSeconds()) {
      if (peek().kind != Token::Kind::Number) syntax();
      t.scale = std::stoi(take().text);
      if (t.scale > 7)
        throw SqlError(1002, 16, 1, "Specified scale " + std::to_string(t.scale) + " is invalid. '" + n + "' datatype must have scale between 0 and 7.");
    } else {
      // Parentheses after any other type, e.g. int(4), are a syntax error.
      syntax();
    }
    expectSymbol(")");
  }
  return t;
}

std::optional<TranslatedStatement> Translator::Impl::next() {
  // Empty statements (runs of semicolons) are skipped before the end of the batch is tested.
  while (acceptSymbol(";")) {
  }
  if (atEnd()) return std::nullopt;
  // Each statement gets a fresh getdate() value and records its first line for error messages.
  getdateLiteral.clear();
  statementLine = peek().line;
  TranslatedStatement st;
  const Token& t = peek();
  if (t.is("select") && peek(1).kind == Token::Kind::Variable && peek(2).isSymbol("=")) {
    // Read as a comparison it would give a wrong result and leave the variable as it was.
    throw SqlError(102, 15, 1, "Incorrect syntax near '='. SELECT @variable = ... is not supported by this server; use SET @variable = (SELECT ...).");
  } else if (t.is("select")) {
    st = selectStatement(false);
  } else if (t.is("insert")) {
    st = insertStatement();
  } else if (t.is("update")) {
    st = updateStatement();
  } else if (t.is("delete")) {
    st = deleteStatement();
  } else if (t.is("create")) {
    st = createStatement();
  } else if (t.is("drop")) {
    // DROP DATABASE is rejected here before dropStatement() is reached.
    if (peek(1).is("database")) syntax();
    st = dropStatement();
  } else if (t.is("use")) {
    st = useStatement();
  } else if (t.is("set")) {
    st = setStatement();
  } else if (t.is("backup")) {
    st = backupStatement();
  } else if (t.is("exec") || t.is("execute")) {
    st = execStatement();
  } else if (t.is("waitfor")) {
    st = waitforStatement();
  } else if (t.is("if")) {
    take();
    Expr cond = expression();
    // A statement must follow the condition; it is read by the next call, and the caller then uses
    // acceptElse(), which is why this returns before the end check below.
    if (atEnd() || !startsStatement(peek())) syntax();
    if (peek().is("begin") && !(peek(1).is("tran") || peek(1).is("transaction")))
      throw SqlError(102, 15, 1, "Incorrect syntax near 'BEGIN'. Statement blocks are not supported by this server.");
    st.kind = TranslatedStatement::Kind::If;
    st.sql = "SELECT CASE WHEN " + cond.sql + " THEN 1 ELSE 0 END";
    return st;
  } else if ((t.is("begin") && (peek(1).is("tran") || peek(1).is("transaction"))) || t.is("commit") || t.is("rollback") || t.is("save")) {
    st = transactionStatement();
  } else {
    syntax();
  }
  // After a statement the next token must end it: the batch end, a semicolon, a statement start or
  // ELSE; e.g. trailing words after a SELECT give a syntax error.
  if (!atEnd() && !peek().isSymbol(";") && !startsStatement(peek()) && !peek().is("else")) syntax();
  return st;
}

bool Translator::Impl::startsStatement(const Token& t) {
  for (const char* w : kStatementStarts) {
    if (t.is(w)) return true;
  }
  return false;
}

Translator::Translator(const std::vector<Token>& tokens, SchemaView& schema) : impl_(std::make_unique<Impl>(tokens, schema)) {}
Translator::~Translator() = default;
// Each returned statement is stamped with its first line.
std::optional<TranslatedStatement> Translator::next() {
  // Errors found while translating point at the statement's first line unless they know a closer one.
  try {
    auto st = impl_->next();
    if (st) st->line = impl_->statementLine;
    return st;
  } catch (SqlError& e) {
    e.setLineIfUnknown(impl_->statementLine);
    throw;
  }
}
// Sets the dry-run mode used by unresolved() and the SET @variable check.
void Translator::checkOnly() { impl_->dryRun = true; }

bool Translator::acceptElse() {
  // Semicolons are skipped so that a statement ending in ';' can still be followed by ELSE.
  while (impl_->acceptSymbol(";")) {
  }
  return impl_->acceptWord("else");
}

}  // namespace standin
