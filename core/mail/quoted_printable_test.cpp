// The quoted-printable text of message parts: escapes, hard and soft line breaks, line lengths.
#include "core/mail/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvik {
namespace {

// Each pair is input and expected output; for x76 plus "x", the 76th character is not last, so its
// room is 75 and a soft break follows 75 characters, leaving "xx"; an escape such as "=C4" is
// never split.
TEST(QuotedPrintable, EscapesAndLineBreaks) {
  const std::string x74(74, 'x'), x75(75, 'x'), x76(76, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Zakázka 42", "Zak=C3=A1zka 42"},
      {"a=b", "a=3Db"},
      {"1 < 2 & 3", "1 < 2 & 3"},
      {"first\r\nsecond\r\n", "first\r\nsecond\r\n"},
      {"lone\nLF", "lone=0ALF"},
      {"lone\rCR", "lone=0DCR"},
      {"CR at the end\r", "CR at the end=0D"},
      {"blank at line end \r\nnext\t", "blank at line end=20\r\nnext=09"},
      {"blanks  inside", "blanks  inside"},
      {"\x01\x7F\xFF", "=01=7F=FF"},
      {x76, x76},  // the last line may use all 76 characters
      {x76 + "\r\n" + x76, x76 + "\r\n" + x76},
      {x76 + "x", x75 + "=\r\nxx"},
      {x74 + "č", x74 + "=\r\n=C4=8D"},  // an escape is never cut
      {x74 + "= ", x74 + "=\r\n=3D=20"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(quotedPrintable(text), encoded) << text;
}

// Mixes escapes, blanks and hard breaks every 50 pieces, then checks every line and the tail stay
// within 76 characters.
TEST(QuotedPrintable, NoLineLongerThan76) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += (i % 7 == 0 ? "ř " : "a=") + std::string(i % 5, ' ') + (i % 50 == 0 ? "\r\n" : "");
  const std::string encoded = quotedPrintable(text);
  std::size_t start = 0;
  for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 76u) << encoded.substr(start, end - start);
  EXPECT_LE(encoded.size() - start, 76u);
  // The first CR or LF in the output must start a CR LF pair.
  EXPECT_EQ(encoded.find_first_of("\r\n"), encoded.find("\r\n")) << "no bare CR or LF";
}

}  // namespace
}  // namespace dorvik
