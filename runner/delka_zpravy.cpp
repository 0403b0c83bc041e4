// delkazpravy, bajtuvjednotkach and zkratzpravu.
#include "runner/delka_zpravy.h"

#include "runner/pismena.h"

namespace dorvik {
namespace {

constexpr std::string_view kTritecky = "…";  // one code unit

// Counts UTF-16 code units: a character above U+FFFF needs a surrogate pair, so U+1F600 counts 2
// and "a" counts 1.
std::size_t jednotek(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

std::size_t delkazpravy(std::string_view zprava) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < zprava.size();) {
    std::size_t length = 0;
    units += jednotek(znakna(zprava, i, length));
    i += length;
  }
  return units;
}

// Returns the byte length of the longest prefix whose units fit within `limit`; a character that
// would overshoot is left out whole. For "ab😀" and limit 3: a→1, b→2, 😀→4 > 3, so the result is 2.
std::size_t bajtuvjednotkach(std::string_view text, std::size_t limit) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const std::size_t next = units + jednotek(znakna(text, i, length));
    if (next > limit) break;
    units = next;
    i += length;
  }
  return i;
}

// For limit 5 and "abcdefg" (7 units), the text keeps "abcd" (4 units) and gains "…", giving 5
// units.
std::string zkratzpravu(std::string_view zprava, std::size_t limit) {
  if (delkazpravy(zprava) <= limit) return std::string(zprava);
  // One unit is left for "…".
  return std::string(zprava.substr(0, bajtuvjednotkach(zprava, limit - 1))) + std::string(kTritecky);
}

}  // namespace dorvik
