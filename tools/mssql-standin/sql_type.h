// Column and value types the server knows, and their declared-type text in the SQLite schema.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace standin {

struct SqlType {
  enum class Base {
    Unknown, TinyInt, SmallInt, Int, BigInt, Bit, Float, Real, Decimal, Money, SmallMoney, DateTime, Date, Time, DateTime2,
    DateTimeOffset, NVarChar, NChar, VarChar, Char, Binary, VarBinary, UniqueIdentifier
  };
  Base base = Base::Unknown;
  int length = 0;  // characters of (n)(var)char, bytes of (var)binary; -1 for max
  int precision = 18;
  int scale = 0;  // digits after the point: decimal, and the fractional seconds of time, datetime2, datetimeoffset

  static SqlType of(Base b) { return SqlType{b, 0, 18, b == Base::Time || b == Base::DateTime2 || b == Base::DateTimeOffset ? 7 : 0}; }
  static SqlType text(Base b, int length) { return SqlType{b, length, 18, 0}; }
  static SqlType decimal(int precision, int scale) { return SqlType{Base::Decimal, 0, precision, scale}; }
  static SqlType binary(Base b, int length) { return SqlType{b, length, 18, 0}; }
  // time, datetime2 or datetimeoffset with 0-7 digits of fractional seconds.
  static SqlType timeLike(Base b, int scale) { return SqlType{b, 0, 18, scale}; }

  bool known() const { return base != Base::Unknown; }
  bool isText() const { return base == Base::NVarChar || base == Base::NChar || base == Base::VarChar || base == Base::Char; }
  bool isUnicode() const { return base == Base::NVarChar || base == Base::NChar; }
  bool isInteger() const { return base == Base::TinyInt || base == Base::SmallInt || base == Base::Int || base == Base::BigInt; }
  bool isBinary() const { return base == Base::Binary || base == Base::VarBinary; }
  // Values kept as days since 1900-01-01 (time: the fraction of a day).
  bool isDateLike() const { return base == Base::DateTime || base == Base::Date || base == Base::DateTime2 || base == Base::Time; }
  bool hasFractionalSeconds() const { return base == Base::Time || base == Base::DateTime2 || base == Base::DateTimeOffset; }
  bool isMoney() const { return base == Base::Money || base == Base::SmallMoney; }
  bool isNumeric() const { return isInteger() || base == Base::Bit || base == Base::Float || base == Base::Real || base == Base::Decimal || isMoney(); }

  // The declared type written into the SQLite schema, e.g. "nvarchar(4000)", "nvarchar(-1)" for max, "time(7)".
  std::string declaration() const;
  // SQL Server's spelling, e.g. "nvarchar(max)", for messages.
  std::string displayName() const;
  // Reads a declaration back; Unknown for anything else.
  static SqlType fromDeclaration(std::string_view decl);
  // Looks up a T-SQL type name (without its length); nullopt when the server does not know it.
  static std::optional<Base> baseFromName(std::string_view name);
};

}  // namespace standin
