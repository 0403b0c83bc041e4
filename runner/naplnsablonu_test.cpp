// The placeholder replacement of message templates.
#include "runner/naplnsablonu.h"
#include "runner/pismena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

// The "<a><a>" case shows that there is no rescan: the inserted "<a>x" is never matched again,
// which gives "<a>x<a>x".
TEST(Nahradvse, CaseInsensitiveWithoutRescanning) {
  struct Case {
    const char* text;
    const char* placeholder;
    const char* value;
    const char* expected;
  };
  // Each case gives text, placeholder, value and expected result; "<a" checks that a partial match
  // at the end of the text is copied unchanged.
  const Case cases[] = {
      {"Zakázka <cislozakazky> je hotova", "<cislozakazky>", "1042", "Zakázka 1042 je hotova"},
      {"<CisloZakazky>/<CISLOZAKAZKY>", "<cislozakazky>", "7", "7/7"},
      {"<a><a>", "<a>", "<a>x", "<a>x<a>x"},
      {"bez zástupce", "<a>", "x", "bez zástupce"},
      {"<a", "<a>", "x", "<a"},
      {"<jmeno>", "<jmeno>", "", ""},
      {"Příliš <kůň>", "<kůň>", "žluťoučký", "Příliš žluťoučký"},
      // Letters beyond ASCII match in either case too.
      {"Zakázka <ČÍSLO>", "<Číslo>", "1042", "Zakázka 1042"},
      {"<číslo>|<ČíSlO>|<ČÍSLO>", "<Číslo>", "7", "7|7|7"},
      {"<ŘEŠITEL> <ŽÁDOST> <ÚČET> <ŮŽE> <ĎÁBLÍK> <ŤĚŇ>", "<řešitel>", "x", "x <ŽÁDOST> <ÚČET> <ŮŽE> <ĎÁBLÍK> <ŤĚŇ>"},
      {"<ŽÁDOST><ÚČET><ŮŽE><ĎÁBLÍK><ŤĚŇ><ÝÓ>", "<žádost>", "1", "1<ÚČET><ŮŽE><ĎÁBLÍK><ŤĚŇ><ÝÓ>"},
      {"<ťěňůďýó>", "<ŤĚŇŮĎÝÓ>", "2", "2"},
      {"<ŁÓDŹ> <STRAßE> <ÆØÅ>", "<łódź>", "3", "3 <STRAßE> <ÆØÅ>"},
      {"<æøå>", "<ÆØÅ>", "4", "4"},
      {"<ΔΈΛΤΑ> <ДАТА>", "<δέλτα>", "5", "5 <ДАТА>"},
      {"<ДАТА>", "<дата>", "6", "6"},
      // Accents are no case: a letter without its accent is another letter.
      {"<CISLO> <Číslo>", "<číslo>", "8", "<CISLO> 8"},
      {"<ÇA>", "<ca>", "9", "<ÇA>"},
      // Broken UTF-8 still matches byte for byte, and nothing past it is lost.
      {"<a\xC3>\xFF<A\xC3>", "<a\xC3>", "y", "y\xFFy"},
      {"\xE2\x82", "<a>", "x", "\xE2\x82"},
  };
  // The text is passed with the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(nahradvse(c.text, c.placeholder, c.value), c.expected) << c.text;
}

// "<<a>>" shows the matching: at the first '<', "<a>" fails on the second '<'; one character is
// copied, and the match starts at the next one.
TEST(Vyplnzastupce, AValueIsNeverFilledAgain) {
  const std::vector<Zastupce> radek = {{"<a>", "<b><a>"}, {"<b>", "<a><b>"}, {"<c>", ""}};
  struct Case {
    const char* sablona;
    const char* expected;
  };
  const Case cases[] = {
      {"<a>|<b>", "<b><a>|<a><b>"},
      {"<A><B><C>", "<b><a><a><b>"},
      {"<d> <a", "<d> <a"},
      {"<<a>>", "<<b><a>>"},
      {"", ""},
  };
  // Values such as "<b><a>" stay literal, so a placeholder never expands the output more than
  // once.
  for (const Case& c : cases) EXPECT_EQ(vyplnzastupce(c.sablona, radek), c.expected) << c.sablona;
  // The first of two columns with one name wins, as select * gives them.
  EXPECT_EQ(vyplnzastupce("<x>", {{"<x>", "1"}, {"<X>", "2"}}), "1");
}

// Walks both alphabets one character at a time, in step: each capital must fold to its small
// letter, and each small letter must fold to itself.
TEST(Malepismeno, EachCaseOfEveryCzechLetterFoldsTogether) {
  const std::string upper = "AÁBCČDĎEÉĚFGHIÍJKLMNŇOÓPQRŘSŠTŤUÚŮVWXYÝZŽ";
  const std::string lower = "aábcčdďeéěfghiíjklmnňoópqrřsštťuúůvwxyýzž";
  std::size_t i = 0, j = 0;
  while (i < upper.size() && j < lower.size()) {
    std::size_t a = 0, b = 0;
    const char32_t big = znakna(upper, i, a), small = znakna(lower, j, b);
    EXPECT_EQ(malepismeno(big), small) << upper.substr(i, a);
    EXPECT_EQ(malepismeno(small), small) << lower.substr(j, b);
    i += a;
    j += b;
  }
  // Both walks must end together, so each string holds the same number of characters.
  EXPECT_EQ(i, upper.size());
  EXPECT_EQ(j, lower.size());
  // Code points that are not letters with a case, among them ×, ÷ and €, must fold to themselves.
  for (char32_t notALetter : {U'0', U'<', U'>', U'\u00D7', U'\u00F7', U'\u0138', U'\u20AC'})
    EXPECT_EQ(malepismeno(notALetter), notALetter) << static_cast<unsigned>(notALetter);
}

}  // namespace
}  // namespace dorvik
