// Unit tests of the value rules the translator relies on: datetime arithmetic, the default collation, tokens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql_datetime.h"
#include "sql_decimal.h"
#include "sql_error.h"
#include "sql_guid.h"
#include "sql_lexer.h"
#include "sql_type.h"
#include "text.h"

namespace standin {
namespace {

// Values are days from 1900-01-01 with the time as a fraction. The last two cases show rounding to
// ticks of 1/300 second (25920000 per day): .998 rounds down to .997, and .999 rounds up to
// midnight of the next day.
TEST(DateTimeValues, CountDaysFrom1900AndRoundToDatetimeTicks) {
  struct Case {
    const char* text;
    double days;
    const char* formatted;
  } cases[] = {
      {"1900-01-01", 0, "1900-01-01 00:00:00.000"},
      {"1899-12-30 08:10", -2 + (8 * 60 + 10) / 1440.0, "1899-12-30 08:10:00.000"},
      {"2024-02-29T12:00:00", 45349.5, "2024-02-29 12:00:00.000"},
      {"20240301", 45350, "2024-03-01 00:00:00.000"},
      {"2024-05-06 23:59:59.998", 45416 + 25919999.0 / 25920000, "2024-05-06 23:59:59.997"},
      {"2024-05-06 23:59:59.999", 45417, "2024-05-07 00:00:00.000"},
  };
  for (const Case& c : cases) {
    auto d = parseDateTime(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_NEAR(*d, c.days, 1e-9) << c.text;
    EXPECT_EQ(formatDateTime(*d), c.formatted) << c.text;
  }
  // Rejects a day that does not exist in its month, month 13, a word, hour 25 and a date as early
  // as 1700.
  for (const char* bad : {"2024-02-30", "2023-13-01", "yesterday", "2024-05-06 25:00", "1700-01-01"}) {
    EXPECT_FALSE(parseDateTime(bad)) << bad;
  }
}

// Subtracting two datetimes gives days: from 6 May 08:10 to 12 May 08:00 is about 5.993 days.
TEST(DateTimeValues, DifferenceOfTwoDatetimesIsDays) {
  const double due = *parseDateTime("2024-05-12 08:00");
  const double now = *parseDateTime("2024-05-06 08:10");
  EXPECT_LT(due - now, 7);
  EXPECT_GT(due - now, 5.99);
}

// A result of 0 means equal: case is ignored but accents are not (Z sorts before Ž). Trailing
// blanks are ignored while leading ones count, so "" equals "   ".
TEST(DefaultCollation, FoldsCaseKeepsAccentsIgnoresTrailingBlanks) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"Jana", "JANA", 0}, {"jana  ", "Jana", 0}, {"Žofie", "žofie", 0}, {"ŘEŠÍ", "řeší", 0},
      {"Zofie", "Žofie", -1}, {" jana", "jana", -1}, {"a", "B", -1}, {"", "   ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(collationCompare(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// utf16Length counts UTF-16 units, so the emoji counts 2. utf16Prefix will not split a surrogate
// pair, so a 3-unit prefix of "ab😀c" is "ab". ř has no code page 1252 form and becomes "?".
TEST(TextConversion, Utf16AndCodePage1252RoundTrip) {
  const std::string s = "Příliš žluťoučký kůň 😀";
  EXPECT_EQ(utf16leToUtf8(utf8ToUtf16le(s)), s);
  EXPECT_EQ(utf16Length("a😀"), 3u);
  EXPECT_EQ(utf16Prefix("ab😀c", 3), "ab");
  EXPECT_EQ(cp1252ToUtf8(utf8ToCp1252("café €")), "café €");
  EXPECT_EQ(utf8ToCp1252("ř"), "?");
  // Bytes 00 D8 are a lone high surrogate in little-endian order, and they decode to the
  // replacement character U+FFFD.
  EXPECT_EQ(utf16leToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // lone surrogate
}

// Comments vanish, quotes and escapes are removed, and the End token adds the final empty text.
TEST(Tokens, SplitsTsqlIncludingQuotesAndComments) {
  const auto t = tokenize("select [a b], N'it''s', @P1, @@spid -- note\n/* x /* nested */ */ from t where x<>1.5e3");
  std::vector<std::string> texts;
  for (const Token& k : t) texts.push_back(k.text);
  EXPECT_THAT(texts, ::testing::ElementsAre("select", "a b", ",", "it's", ",", "@P1", ",", "@@spid", "from", "t", "where", "x",
                                            "<>", "1.5e3", ""));
  EXPECT_TRUE(t[3].national);
  EXPECT_EQ(t[1].kind, Token::Kind::QuotedName);
  try {
    tokenize("select 'open");
    // Reached only if the unclosed text was accepted without a throw.
    FAIL();
  } catch (const SqlError& e) {
    EXPECT_EQ(e.number(), 105);
  }
  EXPECT_THROW(tokenize("select 1 /* open"), SqlError);
}

// Lines count from 1 over comments and texts of several lines; an unclosed text names the line it starts on.
TEST(Tokens, CarryTheirLinesAndBinaryLiterals) {
  const auto t = tokenize("select /* a\nb */ 0x0A1,\n'x\ny', [c]\n-- d\nfrom t");
  std::vector<std::pair<std::string, int>> got;
  for (const Token& k : t) got.emplace_back(k.text, k.line);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"select", 1}, {"00A1", 2}, {",", 2}, {"x\ny", 3}, {",", 4}, {"c", 4}, {"from", 6}, {"t", 6}, {"", 6}}));
  EXPECT_EQ(t[1].kind, Token::Kind::Binary);
  try {
    tokenize("select 1\nselect 'a\n\n");
    ADD_FAILURE() << "unclosed text accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.number(), 105);
    EXPECT_EQ(e.line(), 2);
  }
}

TEST(Types, DeclarationsRoundTrip) {
  // A length of -1 stands for max, as displayName shows below.
  for (const char* decl : {"int", "bigint", "bit", "nvarchar(4000)", "nvarchar(-1)", "varchar(20)", "decimal(10,2)", "datetime", "date", "float", "money",
                           "smallmoney", "time(7)", "datetime2(3)", "datetimeoffset(0)", "binary(16)", "varbinary(-1)", "uniqueidentifier"}) {
    EXPECT_EQ(SqlType::fromDeclaration(decl).declaration(), decl);
  }
  EXPECT_EQ(SqlType::fromDeclaration("nvarchar(-1)").displayName(), "nvarchar(max)");
  EXPECT_FALSE(SqlType::fromDeclaration("geography").known());
  EXPECT_EQ(SqlType::fromDeclaration("varbinary(-1)").displayName(), "varbinary(max)");
  // datetime2 with no scale takes scale 7.
  EXPECT_EQ(SqlType::fromDeclaration("datetime2").scale, 7);
}

// Exact decimals: read, rounded half away from zero to a scale, refused beyond 38 digits.
TEST(Decimals, KeepThirtyEightDigitsAndRoundToTheScale) {
  struct Case {
    const char* text;
    int scale;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"12345678901234567890123456789.123456789", 9, "12345678901234567890123456789.123456789"},
      {"-0.005", 2, "-0.01"},
      {"0.004", 2, "0.00"},
      {"+.5", 0, "1"},
      {"1.5E3", 1, "1500.0"},
      {"-1e-2", 3, "-0.010"},
      {"99999999999999999999999999999999999999", 0, "99999999999999999999999999999999999999"},
      {"99999999999999999999999999999999999999.5", 0, nullptr},
      {"123456789012345678901234567890123456789", 0, nullptr},
      {"12a", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    auto d = parseDecimal(c.text);
    const bool fits = d && rescale(*d, c.scale);
    if (c.expected == nullptr) {
      EXPECT_FALSE(fits) << c.text;
      continue;
    }
    ASSERT_TRUE(fits) << c.text;
    EXPECT_EQ(formatDecimal(*d), c.expected) << c.text;
  }
}

// uniqueidentifier: the wire form swaps the first three groups' bytes.
TEST(Guids, TextAndWireFormsRoundTrip) {
  // Wire order reverses the bytes of the first three groups and keeps the last two groups as they
  // are.
  const std::string text = "00112233-4455-6677-8899-AABBCCDDEEFF";
  const std::string wire = guidToBytes(text);
  EXPECT_EQ(wire, std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
  EXPECT_EQ(guidFromBytes(wire), text);
  EXPECT_EQ(normaliseGuid("{00112233-4455-6677-8899-aabbccddeeff}"), text);
  EXPECT_FALSE(normaliseGuid("00112233-4455-6677-8899-AABBCCDDEEF").has_value());
  // The right length but dashes in the wrong places is still refused.
  EXPECT_FALSE(normaliseGuid("0011223344556677-8899-AABBCCDDEEFF--").has_value());
}

}  // namespace
}  // namespace standin
