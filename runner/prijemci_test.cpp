// rozdelprijemce: each name once, and which names repeated.
#include "runner/prijemci.h"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

TEST(Rozdelprijemce, EachNameOnceAndTheRepeatsNamed) {
  struct Case {
    std::string uzivatele;
    std::vector<std::string_view> jmena;
    std::string opakovani;
  };
  std::string tisickrat;
  // 10000 copies of "novak;" push the count far past small numbers, and still yield one empty
  // trailing part.
  for (int i = 0; i < 10000; ++i) tisickrat += "novak;";
  const Case cases[] = {
      {"novak;svobodova;", {"novak", "svobodova", ""}, ""},
      {"novak;novak;svobodova;novak;", {"novak", "svobodova", ""}, "novak (3×)"},
      {tisickrat, {"novak", ""}, "novak (10000×)"},
      {"novak; novak;;;novak;", {"novak", " novak", ""}, "novak (2×)"},
      {"a;b;a;b;", {"a", "b", ""}, "a (2×), b (2×)"},
      {"", {""}, ""},
  };
  for (const Case& c : cases) {
    const Prijemci p = rozdelprijemce(c.uzivatele);
    // Only the first 40 characters label a failure, so the long case stays readable.
    EXPECT_EQ(p.jmena, c.jmena) << c.uzivatele.substr(0, 40);
    EXPECT_EQ(p.opakovani, c.opakovani) << c.uzivatele.substr(0, 40);
  }
}

}  // namespace
}  // namespace dorvik
