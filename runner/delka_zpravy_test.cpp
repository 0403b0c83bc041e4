// Messages cut to the chat column: counted in UTF-16 code units, cut at whole characters, ended with "…".
#include "runner/delka_zpravy.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvik {
namespace {

TEST(Zkratzpravu, CutsToTheLimitInCodeUnitsWithAVisibleEnd) {
  const std::string emoji = "\xF0\x9F\x99\x82";  // outside the BMP: two code units
  struct Case {
    const char* what;
    std::string zprava;
    std::string expected;
  };
  const Case cases[] = {
      {"fits exactly", std::string(10, 'a'), std::string(10, 'a')},
      {"one too many", std::string(11, 'a'), std::string(9, 'a') + "…"},
      {"as many bytes after the cut", std::string(12, 'a'), std::string(9, 'a') + "…"},
      {"Czech letters count once", std::string("ž") + std::string(9, 'a'), std::string("ž") + std::string(9, 'a')},
      {"Czech letters cut whole", "žluťoučký kůň", "žluťoučký…"},
      {"a pair is never split", std::string(8, 'a') + emoji + "b", std::string(8, 'a') + "…"},
      {"a pair that fits stays", std::string(7, 'a') + emoji + "bc", std::string(7, 'a') + emoji + "…"},
  };
  for (const Case& c : cases) {
    const std::string cut = zkratzpravu(c.zprava, 10);
    EXPECT_EQ(cut, c.expected) << c.what;
    EXPECT_LE(delkazpravy(cut), 10u) << c.what;
  }
  EXPECT_EQ(delkazpravy(emoji + "ž"), 3u);
}

}  // namespace
}  // namespace dorvik
