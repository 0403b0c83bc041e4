// T-SQL built-in functions to SQLite calls and the registered mssql_* functions, with their result types.
#include "sql_translator_impl.h"

#include <algorithm>
#include <functional>
#include "sql_functions.h"
#include "text.h"

namespace standin {

// Only a date-like value headed for a text type is rewritten. The kind argument is 1 for date, 2
// for time, 3 for datetime2 and 0 otherwise, and the type's scale is passed alongside.
std::string Translator::Impl::dateAsText(const Expr& e, const SqlType& target) {
  if (!target.isText() || !e.type.isDateLike()) return e.sql;
  const char* kind = e.type.base == Base::Date ? "1" : e.type.base == Base::Time ? "2" : e.type.base == Base::DateTime2 ? "3" : "0";
  return "mssql_datetext(" + e.sql + "," + kind + "," + std::to_string(e.type.scale) + ")";
}

// The datepart may be a bare word, a bracketed name or a string. A name that normaliseDatepart
// does not recognise raises error 155.
std::string Translator::Impl::datepartArg() {
  const Token& t = take();
  if (t.kind != Token::Kind::Word && t.kind != Token::Kind::QuotedName && t.kind != Token::Kind::String) syntax();
  auto p = normaliseDatepart(t.text);
  if (!p) throw SqlError(155, 15, 1, "'" + t.text + "' is not a recognized datepart option.");
  return *p;
}

// The caller has already consumed "(". An empty "()" returns no arguments, and the closing ")" is
// always consumed.
std::vector<Expr> Translator::Impl::arguments() {
  std::vector<Expr> args;
  if (acceptSymbol(")")) return args;
  do {
    args.push_back(expression());
  } while (acceptSymbol(","));
  expectSymbol(")");
  return args;
}

// Names are lower-cased, so matching ignores case. count, cast, convert and the date functions are
// parsed before the generic argument list, because their arguments are not plain expression lists.
Expr Translator::Impl::functionCall() {
  const std::string fname = lowerText(take().text);
  expectSymbol("(");
  // The message names only the lower bound, even when the range allows more.
  auto argCount = [&](const std::vector<Expr>& a, std::size_t lo, std::size_t hi) {
    if (a.size() < lo || a.size() > hi)
      throw SqlError(174, 15, 1, "The " + fname + " function requires " + std::to_string(lo) + " argument(s).");
  };
  auto call = [&](const std::string& fn, const std::vector<Expr>& a) {
    std::string s = fn + "(";
    for (std::size_t i = 0; i < a.size(); ++i) s += (i ? "," : "") + a[i].sql;
    return s + ")";
  };
  const SqlType intType = SqlType::of(Base::Int);
  if (fname == "count") {
    std::string s = "count(";
    if (acceptSymbol("*")) {
      s += "*";
    } else {
      // ALL is accepted and dropped; DISTINCT is kept.
      if (acceptWord("distinct")) s += "DISTINCT ";
      else acceptWord("all");
      s += expression().sql;
    }
    expectSymbol(")");
    return Expr{s + ")", intType};
  }
  if (fname == "cast") {
    Expr e = expression();
    expectWord("as");
    SqlType t = typeName(30, 1);
    expectSymbol(")");
    // Dates are turned to text first when the target is a text type, then mssql_coerce converts to
    // the declared type.
    return Expr{"mssql_coerce(" + dateAsText(e, t) + "," + quoteText(t.declaration()) + ",0" + sourceType(e) + ")", t};
  }
  if (fname == "convert") {
    SqlType t = typeName(30, 1);
    expectSymbol(",");
    Expr e = expression();
    // Only the listed styles are accepted, and only for date, text or unknown sources; anything
    // else raises error 281. An accepted style yields the same SQL as no style.
    if (acceptSymbol(",")) {
      const Token& style = take();
      static const char* const kIso[] = {"0", "20", "120", "121", "23", "126"};
      const bool iso = std::any_of(std::begin(kIso), std::end(kIso), [&](const char* s) { return style.text == s; });
      if (style.kind != Token::Kind::Number || !iso || (e.type.known() && !(e.type.isDateLike() || e.type.isText())))
        throw SqlError(281, 16, 1, style.text + " is not a valid style number when converting to " + t.displayName() + " by this server.");
    }
    expectSymbol(")");
    return Expr{"mssql_coerce(" + dateAsText(e, t) + "," + quoteText(t.declaration()) + ",0" + sourceType(e) + ")", t};
  }
  if (fname == "datepart" || fname == "datediff" || fname == "dateadd") {
    const std::string part = datepartArg();
    expectSymbol(",");
    std::vector<Expr> rest = arguments();
    // datepart takes one more argument and datediff and dateadd take two, so rest[1] exists for
    // dateadd. dateadd keeps a date type, gives datetime for any other input, and the others are
    // int.
    argCount(rest, fname == "datepart" ? 1 : 2, fname == "datepart" ? 1 : 2);
    std::string s = "mssql_" + fname + "(" + quoteText(part);
    for (const Expr& a : rest) s += "," + a.sql;
    SqlType t = intType;
    if (fname == "dateadd") t = rest[1].type.base == Base::Date ? rest[1].type : SqlType::of(Base::DateTime);
    return Expr{s + ")", t};
  }
  std::vector<Expr> a = arguments();
  auto firstType = [&]() { return a.empty() ? SqlType{} : a[0].type; };
  if (fname == "getdate" || fname == "sysdatetime" || fname == "current_timestamp") {
    argCount(a, 0, 0);
    return Expr{getdate(), SqlType::of(Base::DateTime)};
  }
  if (fname == "year" || fname == "month" || fname == "day") {
    argCount(a, 1, 1);
    // year, month and day reuse mssql_datepart, with the function name as the part.
    return Expr{"mssql_datepart(" + quoteText(fname) + "," + a[0].sql + ")", intType};
  }
  if (fname == "len") {
    argCount(a, 1, 1);
    return Expr{call("mssql_len", a), intType};
  }
  if (fname == "upper" || fname == "lower") {
    argCount(a, 1, 1);
    // Text functions keep the argument's text type; a non-text or unknown argument gives
    // nvarchar(4000).
    return Expr{call("mssql_" + fname, a), firstType().isText() ? firstType() : SqlType::text(Base::NVarChar, 4000)};
  }
  if (fname == "ltrim" || fname == "rtrim" || fname == "trim") {
    argCount(a, 1, 1);
    // Passing ' ' as the second argument makes SQLite's trim functions strip only spaces.
    return Expr{fname + "(" + a[0].sql + ",' ')", firstType().isText() ? firstType() : SqlType::text(Base::NVarChar, 4000)};
  }
  if (fname == "substring") {
    argCount(a, 3, 3);
    return Expr{call("substr", a), firstType().isText() ? firstType() : SqlType::text(Base::NVarChar, 4000)};
  }
  if (fname == "left" || fname == "right") {
    argCount(a, 2, 2);
    return Expr{call("mssql_" + fname, a), firstType().isText() ? firstType() : SqlType::text(Base::NVarChar, 4000)};
  }
  if (fname == "replace") {
    argCount(a, 3, 3);
    // The result is varchar(max) only when both the input and the replacement are varchar;
    // otherwise it is nvarchar(max).
    const bool ascii = a[0].type.base == Base::VarChar && a[2].type.base == Base::VarChar;
    return Expr{call("mssql_replace", a), SqlType::text(ascii ? Base::VarChar : Base::NVarChar, -1)};
  }
  if (fname == "charindex") {
    argCount(a, 2, 3);
    return Expr{call("mssql_charindex", a), intType};
  }
  if (fname == "isnull") {
    argCount(a, 2, 2);
    // The result takes the first argument's type, or the second's when the first is unknown, as
    // with a NULL literal.
    return Expr{call("ifnull", a), firstType().known() ? firstType() : a[1].type};
  }
  if (fname == "coalesce") {
    if (a.size() < 2) throw SqlError(189, 15, 1, "The coalesce function requires 2 to 254 arguments.");
    // At least two arguments are needed; no upper bound is checked.
    return Expr{call("coalesce", a), firstType()};
  }
  if (fname == "nullif") {
    argCount(a, 2, 2);
    return Expr{call("nullif", a), firstType()};
  }
  if (fname == "iif") {
    argCount(a, 3, 3);
    // IIF becomes a CASE expression typed by its true branch.
    return Expr{"(CASE WHEN " + a[0].sql + " THEN " + a[1].sql + " ELSE " + a[2].sql + " END)", a[1].type};
  }
  if (fname == "concat") {
    if (a.size() < 2) throw SqlError(189, 15, 1, "The concat function requires 2 to 254 arguments.");
    return Expr{call("mssql_concat", a), SqlType::text(Base::NVarChar, 4000)};
  }
  if (fname == "abs") {
    argCount(a, 1, 1);
    return Expr{call("abs", a), firstType()};
  }
  if (fname == "round") {
    argCount(a, 2, 3);
    return Expr{"round(" + a[0].sql + "," + a[1].sql + ")", firstType()};
  }
  if (fname == "char" || fname == "nchar") {
    argCount(a, 1, 1);
    // SQLite's char() builds text from code points and unicode() returns the first code point, so
    // each serves both T-SQL names.
    return Expr{call("char", a), SqlType::text(fname == "char" ? Base::VarChar : Base::NVarChar, 1)};
  }
  if (fname == "ascii" || fname == "unicode") {
    argCount(a, 1, 1);
    return Expr{call("unicode", a), intType};
  }
  if (fname == "sum" || fname == "min" || fname == "max") {
    argCount(a, 1, 1);
    // sum widens through numericResult with int: a tinyint sum is int and a bigint sum stays
    // bigint. Decimal sums get precision 38, so a sum of decimal(10,2) is decimal(38,2).
    SqlType t = fname == "sum" ? numericResult(firstType(), intType) : firstType();
    if (fname == "sum" && t.base == Base::Decimal) t.precision = 38;
    return Expr{call(fname, a), t};
  }
  if (fname == "avg") {
    argCount(a, 1, 1);
    // SQLite's avg returns a real, so integer input is cast back. CAST AS INTEGER drops the
    // fraction: the average of 1 and 2 is 1.
    if (firstType().isInteger()) return Expr{"CAST(avg(" + a[0].sql + ") AS INTEGER)", numericResult(firstType(), intType)};
    return Expr{call("avg", a), firstType().known() ? firstType() : SqlType::of(Base::Float)};
  }
  if (fname == "scope_identity") {
    argCount(a, 0, 0);
    auto v = schema.systemValue("scope_identity()");
    return Expr{v ? v->first : "NULL", SqlType::decimal(38, 0)};
  }
  if (fname == "ident_current") {
    argCount(a, 1, 1);
    if (!a[0].isStringLiteral) throw SqlError(8116, 16, 1, "Argument data type is invalid for argument 1 of ident_current function.");
    // The outer quotes are stripped and doubled quotes are undone, so 'O''Brien' becomes O'Brien.
    // The name is then parsed by a second Impl sharing the schema, and any parse error gives NULL.
    std::string raw = a[0].sql.substr(1, a[0].sql.size() - 2);
    std::string unq;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      unq += raw[i];
      if (raw[i] == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') ++i;
    }
    auto nameToks = tokenize(unq);
    Impl sub(nameToks, schema);
    std::string table;
    try {
      table = sub.tableName(sub.objectName());
    } catch (const SqlError&) {
      return Expr{"NULL", SqlType::decimal(38, 0)};
    }
    return Expr{schema.identCurrent(table), SqlType::decimal(38, 0)};
  }
  if (fname == "db_name") {
    argCount(a, 0, 1);
    // Only the form without an argument is supported.
    if (!a.empty()) throw SqlError(8116, 16, 1, "Argument data type is invalid for argument 1 of db_name function.");
    return Expr{quoteText(schema.currentDatabase()), SqlType::text(Base::NVarChar, 128)};
  }
  if (fname == "object_id") {
    argCount(a, 1, 2);
    if (!a[0].isStringLiteral) throw SqlError(8116, 16, 1, "Argument data type is invalid for argument 1 of object_id function.");
    auto nameToks = tokenize(a[0].sql.substr(1, a[0].sql.size() - 2));
    Impl sub(nameToks, schema);
    std::optional<std::vector<ColumnInfo>> cols;
    try {
      cols = schema.columns(sub.tableName(sub.objectName()));
    } catch (const SqlError&) {
    }
    // The id is a hash of the lower-cased literal text, taken modulo 2000000000, plus 1, so it
    // lies between 1 and 2000000000. It is returned only when the table's columns are found,
    // otherwise NULL. 'dbo.t' and 't' hash differently.
    std::size_t h = std::hash<std::string>{}(lowerText(a[0].sql)) % 2000000000u;
    return Expr{cols ? std::to_string(h + 1) : "NULL", intType};
  }
  throw SqlError(195, 15, 10, "'" + fname + "' is not a recognized built-in function name.");
}
}  // namespace standin
