// The text of number values in templates: shortest plain digits, the regional separator, money as given.
#include "core/db/field_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace dorvik::db {
namespace {

// Runs in the C locale, whose regional decimal separator is ",".
TEST(FieldValueText, NumbersInShortestPlainDecimal) {
  struct Case {
    FieldValue value;
    const char* text;
  };
  const Case cases[] = {
      {FieldValue(1.1f), "1,1"},  // a real, not the double next to it: 1,100000023841858
      {FieldValue(0.3f), "0,3"},
      {FieldValue(1e20f), "100000000000000000000"},
      {FieldValue(1e-6f), "0,000001"},
      {FieldValue(16777216.0f), "16777216"},
      {FieldValue(-2.5f), "-2,5"},
      {FieldValue(1.1), "1,1"},
      {FieldValue(1e20), "100000000000000000000"},
      {FieldValue(1e-06), "0,000001"},
      {FieldValue(1.0 / 3), "0,3333333333333333"},
      {FieldValue(static_cast<double>(1.1f)), "1,100000023841858"},  // a float column read as a double is that number
      {FieldValue(-1234.5678), "-1234,5678"},
      {FieldValue(0.0), "0"},
      {FieldValue(2e-3), "0,002"},
      {FieldValue(123456789.0), "123456789"},
      {FieldValue(DecimalText{"1250.5000"}), "1250,5000"},  // money: the four decimals the server sends
      {FieldValue(DecimalText{"-0.0001"}), "-0,0001"},
      {FieldValue(DecimalText{"890.00"}), "890,00"},
      {FieldValue(std::int64_t{-42}), "-42"},
      {FieldValue(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.asText(), c.text) << c.text;
}

// The text reads back as the very same value, at the ends of both ranges too, and never has an exponent.
template <class T>
void expectReadsBack(T v) {
  std::string text = FieldValue(v).asText();
  EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  T back{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  ASSERT_EQ(r.ec, std::errc()) << text;
  EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
  EXPECT_EQ(back, v) << text;
}

TEST(FieldValueText, ReadsBackAsTheSameNumber) {
  for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 0.1, 1e15 + 0.3,
                   -7e-200, 9007199254740993.0})
    expectReadsBack(v);
  for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::denorm_min(), 0.1f, 3.14159f, -1e-30f})
    expectReadsBack(v);
}

TEST(FieldValueText, FloatsConvertToOtherTypes) {
  EXPECT_EQ(FieldValue(2.5f).asInt(), 3);
  EXPECT_EQ(FieldValue(-2.4f).asInt(), -2);
  EXPECT_DOUBLE_EQ(FieldValue(1.5f).asDouble(), 1.5);
  EXPECT_TRUE(FieldValue(1.0f).asBool());
}

}  // namespace
}  // namespace dorvik::db
