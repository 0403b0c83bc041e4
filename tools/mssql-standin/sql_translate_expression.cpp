// T-SQL expressions to SQLite: operators, predicates, literals, column references and CASE, with the type each gives.
#include "sql_translator_impl.h"

#include <algorithm>
#include "text.h"

namespace standin {

// OR is the loosest level of the expression grammar. AND binds tighter, and NOT tighter still, so
// "a or b and c" parses as (a OR (b AND c)). Each join is wrapped in parentheses so SQLite's own
// precedence never regroups the text, and the result is typed bit.
Expr Translator::Impl::orExpr() {
  Expr l = andExpr();
  while (acceptWord("or")) {
    Expr r = andExpr();
    l = Expr{"(" + l.sql + " OR " + r.sql + ")", SqlType::of(Base::Bit)};
  }
  return l;
}

// This is the same left fold one level down: "a and b and c" builds ((a AND b) AND c).
Expr Translator::Impl::andExpr() {
  Expr l = notExpr();
  while (acceptWord("and")) {
    Expr r = notExpr();
    l = Expr{"(" + l.sql + " AND " + r.sql + ")", SqlType::of(Base::Bit)};
  }
  return l;
}

// NOT recurses into itself, so "not not x" nests. Without NOT the call falls to predicate, so NOT
// covers a whole comparison: "not a = b" becomes (NOT (a = b)).
Expr Translator::Impl::notExpr() {
  if (acceptWord("not")) {
    Expr e = notExpr();
    return Expr{"(NOT " + e.sql + ")", SqlType::of(Base::Bit)};
  }
  return predicate();
}

// Brings a text literal to a date-time when compared with one, as SQL Server converts by type precedence.
void Translator::Impl::alignForComparison(Expr& a, Expr& b) {
  // time and datetime2 take their own texts (no datetime range, seven digits of seconds).
  auto target = [](const SqlType& t) { return t.base == Base::Time || t.base == Base::DateTime2 ? t.declaration() : std::string("datetime"); };
  // datetimeoffset has the highest precedence: SQL Server converts the other side to it
  // (a datetime as offset +00:00) and compares instants, so both sides become UTC days.
  const bool aOffset = a.type.base == Base::DateTimeOffset, bOffset = b.type.base == Base::DateTimeOffset;
  if (aOffset || bOffset) {
    auto comparable = [](const Expr& e) { return e.type.isDateLike() || e.type.base == Base::DateTimeOffset || e.isStringLiteral || e.type.isText(); };
    // Pairs with any other type, such as a number against a datetimeoffset, are left unchanged.
    if (!comparable(a) || !comparable(b)) return;
    // Each side that isDateLike does not cover is passed through mssql_utcdays, whether that side
    // is the offset value or a text.
    if (!a.type.isDateLike()) a.sql = "mssql_utcdays(" + a.sql + ")";
    if (!b.type.isDateLike()) b.sql = "mssql_utcdays(" + b.sql + ")";
    return;
  }
  // Only the text side is coerced and the date side keeps its SQL. A date or datetime column
  // compared with a literal coerces the literal to datetime. A datetime2 column coerces it to that
  // column's own declaration. If both sides are date-like, nothing changes.
  if (a.type.isDateLike() && (b.isStringLiteral || b.type.isText())) b.sql = "mssql_coerce(" + b.sql + "," + quoteText(target(a.type)) + ",0)";
  if (b.type.isDateLike() && (a.isStringLiteral || a.type.isText())) a.sql = "mssql_coerce(" + a.sql + "," + quoteText(target(b.type)) + ",0)";
}

// predicate parses EXISTS, or one additive operand followed by at most one comparison, IS, IN,
// LIKE or BETWEEN. In "a = b = c" the second "= c" is left for the caller.
Expr Translator::Impl::predicate() {
  if (acceptWord("exists")) {
    expectSymbol("(");
    // A subquery statement stops before its closing parenthesis, so the parenthesis is consumed
    // here.
    std::string sub = selectStatement(true).sql;
    expectSymbol(")");
    return Expr{"(EXISTS (" + sub + "))", SqlType::of(Base::Bit)};
  }
  Expr l = additive();
  static const char* const kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
  for (const char* op : kOps) {
    if (peek().isSymbol(op)) {
      take();
      Expr r = additive();
      alignForComparison(l, r);
      std::string o = op;
      // SQLite has no !< or !>. "Not less than" equals >=, so a !< b becomes a >= b.
      if (o == "!<") o = ">=";
      if (o == "!>") o = "<=";
      // The COLLATE on the right operand gives the comparison the MSSQL collation, because an
      // explicit COLLATE outranks column collations in SQLite.
      return Expr{"(" + l.sql + " " + o + " " + r.sql + " COLLATE MSSQL)", SqlType::of(Base::Bit)};
    }
  }
  if (acceptWord("is")) {
    // IS [NOT] NULL is handled before the shared NOT below, because here the NOT comes after IS.
    const bool neg = acceptWord("not");
    expectWord("null");
    return Expr{"(" + l.sql + (neg ? " IS NOT NULL)" : " IS NULL)"), SqlType::of(Base::Bit)};
  }
  // One optional NOT is read here for NOT IN, NOT LIKE and NOT BETWEEN. If none of those follows,
  // syntax() rejects the NOT.
  const bool neg = acceptWord("not");
  if (acceptWord("in")) {
    expectSymbol("(");
    std::string list;
    if (peek().is("select")) {
      list = selectStatement(true).sql;
    } else {
      do {
        Expr e = additive();
        // Each listed value is aligned against the left side on its own.
        alignForComparison(l, e);
        list += (list.empty() ? "" : ",") + e.sql;
      } while (acceptSymbol(","));
    }
    expectSymbol(")");
    // COLLATE is put on the left operand here because SQLite's IN uses the left operand's
    // collation.
    return Expr{"((" + l.sql + " COLLATE MSSQL)" + (neg ? " NOT IN (" : " IN (") + list + "))", SqlType::of(Base::Bit)};
  }
  if (acceptWord("like")) {
    Expr r = additive();
    // LIKE gets no alignment and no COLLATE MSSQL.
    std::string s = "(" + l.sql + (neg ? " NOT LIKE " : " LIKE ") + r.sql;
    if (acceptWord("escape")) s += " ESCAPE " + additive().sql;
    return Expr{s + ")", SqlType::of(Base::Bit)};
  }
  // The bounds are parsed with additive, so BETWEEN's own AND is taken by expectWord and never
  // read as a logical AND.
  if (acceptWord("between")) {
    Expr a = additive();
    expectWord("and");
    Expr b = additive();
    alignForComparison(l, a);
    alignForComparison(l, b);
    return Expr{"(" + l.sql + (neg ? " NOT BETWEEN " : " BETWEEN ") + a.sql + " AND " + b.sql + ")", SqlType::of(Base::Bit)};
  }
  if (neg) syntax();
  return l;
}

// Any date-like operand makes the result datetime, so date + 1 is typed datetime. An unknown
// operand makes the result unknown. Otherwise the higher-ranked operand's full type wins.
// Non-numeric types rank 0 and give unknown. Bit, tinyint and smallint widen to int, so tinyint +
// tinyint is int.
SqlType Translator::Impl::numericResult(const SqlType& a, const SqlType& b) {
  if (a.isDateLike() || b.isDateLike()) return SqlType::of(Base::DateTime);
  if (!a.known() || !b.known()) return SqlType{};
  auto rank = [](Base x) {
    switch (x) {
      case Base::Float: return 11;
      case Base::Real: return 10;
      case Base::Decimal: return 9;
      case Base::Money: return 8;
      case Base::SmallMoney: return 7;
      case Base::BigInt: return 5;
      case Base::Int: return 4;
      case Base::SmallInt: return 3;
      case Base::TinyInt: return 2;
      case Base::Bit: return 1;
      default: return 0;
    }
  };
  // Because the test is >=, a tie keeps a's precision and scale: decimal(10,2) + decimal(5,4)
  // gives decimal(10,2).
  const SqlType& w = rank(a.base) >= rank(b.base) ? a : b;
  if (rank(w.base) == 0) return SqlType{};
  if (w.base == Base::Bit || w.base == Base::TinyInt || w.base == Base::SmallInt) return SqlType::of(Base::Int);
  return w;
}

Expr Translator::Impl::additive() {
  Expr l = multiplicative();
  for (;;) {
    if (acceptSymbol("+")) {
      Expr r = multiplicative();
      // Two texts join with ||. An unknown length (-1) stays -1. Otherwise the lengths add, and a
      // total over 4000 for unicode or 8000 otherwise becomes -1. For example, nvarchar(10) +
      // varchar(20) gives nvarchar(30), and varchar(5000) + varchar(4000) gives varchar(-1).
      if (l.type.isText() && r.type.isText()) {
        const bool unicode = l.type.isUnicode() || r.type.isUnicode();
        const int len = (l.type.length < 0 || r.type.length < 0) ? -1 : l.type.length + r.type.length;
        l = Expr{"(" + l.sql + " || " + r.sql + ")",
                 SqlType::text(unicode ? Base::NVarChar : Base::VarChar, len > (unicode ? 4000 : 8000) ? -1 : len)};
      } else if (l.type.isNumeric() && r.type.isNumeric()) {
        // Numbers use mssql_plus rather than SQLite's +.
        l = Expr{"mssql_plus(" + l.sql + "," + r.sql + ")", numericResult(l.type, r.type)};
      } else {
        // Mixed or unknown operands also go to mssql_plus. Their type comes from numericResult,
        // and it becomes unknown when either side's type is unknown.
        SqlType t = l.type.isText() && r.type.isText() ? l.type : numericResult(l.type, r.type);
        if (!l.type.known() || !r.type.known()) t = (l.type.isText() && r.type.isText()) ? l.type : SqlType{};
        l = Expr{"mssql_plus(" + l.sql + "," + r.sql + ")", t};
      }
    } else if (acceptSymbol("-")) {
      Expr r = multiplicative();
      // Subtraction uses SQLite's minus. A date minus a number is typed datetime by numericResult.
      l = Expr{"(" + l.sql + " - " + r.sql + ")", numericResult(l.type, r.type)};
    } else if (acceptSymbol("&") || acceptSymbol("|")) {
      // acceptSymbol has already moved past the operator, so toks[pos - 1] is it. & and | sit at
      // the same level as + and - and fold left to right.
      const std::string op = toks[pos - 1].text;
      Expr r = multiplicative();
      l = Expr{"(" + l.sql + " " + op + " " + r.sql + ")", numericResult(l.type, r.type)};
    } else {
      return l;
    }
  }
}

// additive calls this for each operand, so *, / and % bind tighter than + and -. Division and
// modulo go through mssql_div and mssql_mod.
Expr Translator::Impl::multiplicative() {
  Expr l = unary();
  for (;;) {
    if (acceptSymbol("*")) {
      Expr r = unary();
      l = Expr{"(" + l.sql + " * " + r.sql + ")", numericResult(l.type, r.type)};
    } else if (acceptSymbol("/")) {
      Expr r = unary();
      l = Expr{"mssql_div(" + l.sql + "," + r.sql + ")", numericResult(l.type, r.type)};
    } else if (acceptSymbol("%")) {
      Expr r = unary();
      l = Expr{"mssql_mod(" + l.sql + "," + r.sql + ")", numericResult(l.type, r.type)};
    } else {
      return l;
    }
  }
}

// Minus and ~ keep the operand's type, and unary plus drops out. The parentheses matter: "- -x"
// becomes (-(-x)), whereas plain joining would give "--x", which SQLite reads as a comment.
Expr Translator::Impl::unary() {
  if (acceptSymbol("-")) {
    Expr e = unary();
    return Expr{"(-" + e.sql + ")", e.type};
  }
  if (acceptSymbol("+")) return unary();
  if (acceptSymbol("~")) {
    Expr e = unary();
    return Expr{"(~" + e.sql + ")", e.type};
  }
  return primary();
}

// A literal with an exponent is float. A literal with a dot gets scale = digits after the dot and
// precision = the remaining character count. For example, "12.345" gives decimal(5,3) and "0.5"
// gives decimal(2,1). Integers over 18 characters become decimal(n,0), so stoll only sees values
// that fit. Larger values become bigint past 2147483647, and the rest are int.
SqlType Translator::Impl::numberType(const std::string& text) {
  if (text.find_first_of("eE") != std::string::npos) return SqlType::of(Base::Float);
  const auto dot = text.find('.');
  if (dot != std::string::npos) {
    const int scale = static_cast<int>(text.size() - dot - 1);
    return SqlType::decimal(std::max(scale, static_cast<int>(text.size()) - 1), scale);
  }
  if (text.size() > 18) return SqlType::decimal(static_cast<int>(text.size()), 0);
  const long long v = std::stoll(text);
  return SqlType::of(v > 2147483647LL ? Base::BigInt : Base::Int);
}

Expr Translator::Impl::primary() {
  const Token& t = peek();
  switch (t.kind) {
    case Token::Kind::Number: {
      take();
      std::string text = t.text;
      // ".5" becomes "0.5" and "5." becomes "5.0". SQLite then gets a complete number, and
      // numberType sees "5.0" as decimal(2,1).
      if (text.front() == '.') text = "0" + text;
      if (text.back() == '.') text += "0";
      // A number with two dots, such as 1.2.3, is rejected.
      if (std::count(text.begin(), text.end(), '.') > 1) syntax();
      return Expr{text, numberType(text)};
    }
    case Token::Kind::String: {
      take();
      // The length is counted in UTF-16 units with a minimum of 1, so '' is typed length 1. An N
      // prefix gives nvarchar, and lengths over the limit become -1.
      const int len = static_cast<int>(std::max<std::size_t>(1, utf16Length(t.text)));
      Expr e{quoteText(t.text), SqlType::text(t.national ? Base::NVarChar : Base::VarChar, len > (t.national ? 4000 : 8000) ? -1 : len)};
      // The flag lets alignForComparison coerce the literal and lets ident_current and object_id
      // take it as a name.
      e.isStringLiteral = true;
      return e;
    }
    case Token::Kind::Binary: {
      take();
      // The token holds hex digits, two per byte, so 0x0A0B gives varbinary(2). X'..' is SQLite's
      // blob literal.
      return Expr{"X'" + t.text + "'", SqlType::binary(Base::VarBinary, std::max<int>(1, static_cast<int>(t.text.size() / 2)))};
    }
    case Token::Kind::Variable: {
      take();
      auto v = schema.variable(t.text);
      if (!v) throw SqlError(137, 15, 2, "Must declare the scalar variable \"" + t.text + "\".");
      // A variable becomes a numbered SQLite parameter ?N, with its number and type taken from the
      // schema.
      return Expr{"?" + std::to_string(v->first), v->second};
    }
    case Token::Kind::SystemVariable: {
      take();
      const std::string n = lowerText(t.text);
      auto v = schema.systemValue(n);
      if (!v) throw SqlError(137, 15, 2, "Must declare the scalar variable \"" + t.text + "\".");
      // A system variable is replaced by the SQL text and type the schema gives for it.
      return Expr{v->first, v->second};
    }
    case Token::Kind::Symbol: {
      if (t.isSymbol("(")) {
        take();
        if (peek().is("select")) {
          auto sub = selectStatement(true);
          expectSymbol(")");
          // A scalar subquery is typed only when it has exactly one typed column. Otherwise the
          // type is unknown.
          SqlType ty = sub.typedColumns.size() == 1 ? sub.typedColumns[0].type : SqlType{};
          return Expr{"(" + sub.sql + ")", ty};
        }
        Expr e = expression();
        expectSymbol(")");
        e.sql = "(" + e.sql + ")";
        return e;
      }
      syntax();
    }
    case Token::Kind::Word:
    case Token::Kind::QuotedName: break;
    case Token::Kind::End: syntax();
  }
  if (t.kind == Token::Kind::Word) {
    if (t.is("null")) {
      take();
      return Expr{"NULL", SqlType{}};
    }
    if (t.is("case")) return caseExpr();
    if (t.is("current_timestamp")) {
      take();
      return Expr{getdate(), SqlType::of(Base::DateTime)};
    }
    // A word followed by "(" is a function call unless it is a clause word. LEFT and RIGHT are
    // clause words for joins, but before "(" they are the string functions. Without "(" they fall
    // through to a column reference.
    if (peek(1).isSymbol("(") && !isClauseWord(t)) return functionCall();
    if (isClauseWord(t) && !t.is("left") && !t.is("right")) syntax();
    if ((t.is("left") || t.is("right")) && peek(1).isSymbol("(")) return functionCall();
  }
  // Column reference: [qualifier.]column
  std::vector<std::string> parts{name()};
  while (peek().isSymbol(".")) {
    take();
    // "t.*" is only meaningful in a select list, and selectItems handles it before an expression
    // is parsed.
    if (peek().isSymbol("*")) syntax();
    parts.push_back(name());
  }
  const std::string col = parts.back();
  // Only the last two parts count: db.dbo.t.c resolves with qualifier t and column c.
  const std::string qualifier = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  Expr e;
  e.sql = (qualifier.empty() ? "" : quoteName(qualifier) + ".") + quoteName(col);
  // A column that cannot be resolved gets the unknown type here rather than an error.
  e.type = resolveColumn(qualifier, col).value_or(SqlType{});
  // These fields let selectItems name the output column after the referenced column.
  e.isColumn = true;
  e.column = col;
  return e;
}

// The simple form has an input expression before the first WHEN, and the searched form starts with
// WHEN. At least one WHEN is required. The type is the first known one among the THEN results and
// ELSE. In CASE WHEN x THEN NULL ELSE 1 END, NULL is unknown, so the ELSE gives int.
Expr Translator::Impl::caseExpr() {
  expectWord("case");
  std::string s = "(CASE";
  SqlType type;
  if (!peek().is("when")) s += " " + expression().sql;
  if (!peek().is("when")) syntax();
  while (acceptWord("when")) {
    s += " WHEN " + expression().sql;
    expectWord("then");
    Expr r = expression();
    if (!type.known()) type = r.type;
    s += " THEN " + r.sql;
  }
  if (acceptWord("else")) {
    Expr r = expression();
    if (!type.known()) type = r.type;
    s += " ELSE " + r.sql;
  }
  expectWord("end");
  return Expr{s + " END)", type};
}
}  // namespace standin
