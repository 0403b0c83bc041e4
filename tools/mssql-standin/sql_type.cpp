// Type names and declarations.
#include "sql_type.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace standin {
namespace {

struct Name {
  const char* name;
  SqlType::Base base;
};
// Order matters in both directions: baseName returns the first entry for a Base, so declaration()
// writes "int" rather than "integer" and "decimal" rather than "numeric". baseFromName compares
// whole names, so "datetime" never matches "datetime2".
constexpr Name kNames[] = {
    {"tinyint", SqlType::Base::TinyInt},   {"smallint", SqlType::Base::SmallInt}, {"int", SqlType::Base::Int},
    {"integer", SqlType::Base::Int},       {"bigint", SqlType::Base::BigInt},     {"bit", SqlType::Base::Bit},
    {"float", SqlType::Base::Float},       {"real", SqlType::Base::Real},         {"decimal", SqlType::Base::Decimal},
    {"numeric", SqlType::Base::Decimal},   {"datetime", SqlType::Base::DateTime}, {"date", SqlType::Base::Date},
    {"nvarchar", SqlType::Base::NVarChar}, {"nchar", SqlType::Base::NChar},       {"varchar", SqlType::Base::VarChar},
    {"char", SqlType::Base::Char},         {"money", SqlType::Base::Money},       {"smallmoney", SqlType::Base::SmallMoney},
    {"time", SqlType::Base::Time},         {"datetime2", SqlType::Base::DateTime2},
    {"datetimeoffset", SqlType::Base::DateTimeOffset},
    {"binary", SqlType::Base::Binary},     {"varbinary", SqlType::Base::VarBinary},
    {"uniqueidentifier", SqlType::Base::UniqueIdentifier},
};

// Each char goes to tolower as unsigned char, so bytes above 127 are never passed in as negative
// values, which would be undefined behaviour.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const char* baseName(SqlType::Base b) {
  for (const Name& n : kNames) {
    if (n.base == b) return n.name;
  }
  // Only Unknown, which has no entry in the table, ends up here.
  return "sql_variant";
}

}  // namespace

std::optional<SqlType::Base> SqlType::baseFromName(std::string_view name) {
  const std::string l = lower(name);
  for (const Name& n : kNames) {
    if (l == n.name) return n.base;
  }
  return std::nullopt;
}

std::string SqlType::declaration() const {
  std::string out = baseName(base);
  // A length of -1 is written as "(-1)", not "(max)", so fromDeclaration can read it back with
  // strtol.
  if (isText() || isBinary()) out += "(" + std::to_string(length) + ")";
  if (base == Base::Decimal) out += "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
  if (hasFractionalSeconds()) out += "(" + std::to_string(scale) + ")";
  return out;
}

std::string SqlType::displayName() const {
  std::string out = baseName(base);
  // A negative length is shown as "(max)": a declaration of "nvarchar(-1)" is displayed as
  // "nvarchar(max)".
  if (isText() || isBinary()) out += length < 0 ? "(max)" : "(" + std::to_string(length) + ")";
  if (base == Base::Decimal) out += "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
  if (hasFractionalSeconds()) out += "(" + std::to_string(scale) + ")";
  return out;
}

SqlType SqlType::fromDeclaration(std::string_view decl) {
  const std::string l = lower(decl);
  const std::size_t paren = l.find('(');
  std::string name = l.substr(0, paren);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const auto b = baseFromName(name);
  // An unknown name gives a default SqlType, whose base is Unknown.
  if (!b) return SqlType{};
  SqlType t = of(*b);
  if (paren != std::string::npos) {
    const char* p = l.c_str() + paren + 1;
    char* end = nullptr;
    // For "decimal(10,2)", first is 10 and end stops at the comma, so the scale read below is 2.
    // For "nvarchar(-1)", first is -1, the max length.
    const long first = std::strtol(p, &end, 10);
    if (t.isText() || t.isBinary()) t.length = static_cast<int>(first);
    if (t.hasFractionalSeconds()) t.scale = static_cast<int>(first);
    if (t.base == Base::Decimal) {
      t.precision = static_cast<int>(first);
      // Without a comma, the decimal keeps the scale of 0 that of() gave it.
      if (end != nullptr && *end == ',') t.scale = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    }
  } else if (t.isText() || t.isBinary()) {
    t.length = 1;
  } else if (t.hasFractionalSeconds()) {
    t.scale = 7;
  }
  return t;
}

}  // namespace standin
