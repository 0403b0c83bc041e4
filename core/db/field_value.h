// One value of a result row: NULL or a typed value, with the text conversion reports and templates use.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/local_time.h"

namespace dorvik::db {

// Exact numerics (decimal, numeric, money) are kept as their decimal text so
// that no digit is lost.
struct DecimalText {
  std::string digits;
  bool operator==(const DecimalText&) const = default;
};

class FieldValue {
 public:
  // A `real` column stays a float: widened to double it would print digits it never had.
  using Storage = std::variant<std::monostate, std::int64_t, double, float, bool, DateTime, DecimalText, std::string>;

  FieldValue() = default;
  explicit FieldValue(Storage v) : value_(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  const Storage& storage() const { return value_; }

  // Text of the value: NULL is empty, integers in decimal digits, decimals
  // (money too) with all the digits the server gave, floating-point numbers in
  // the shortest plain decimal text that reads back as the same float or
  // double (never an exponent), both with the regional decimal separator; bits
  // as "True"/"False", date-times in the regional short date and long time
  // (the time left out at midnight), text unchanged.
  std::string asText() const;
  // Integer value; text is converted, NULL is 0. Throws DatabaseError when not convertible.
  std::int64_t asInt() const;
  bool asBool() const;
  DateTime asDateTime() const;
  double asDouble() const;

 private:
  Storage value_;
};

}  // namespace dorvik::db
