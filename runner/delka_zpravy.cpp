// delkazpravy and zkratzpravu.
#include "runner/delka_zpravy.h"

#include "runner/pismena.h"

namespace dorvik {
namespace {

constexpr std::string_view kTritecky = "…";  // one code unit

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

std::string zkratzpravu(std::string_view zprava, std::size_t limit) {
  if (delkazpravy(zprava) <= limit) return std::string(zprava);
  std::size_t units = 0, i = 0;
  while (i < zprava.size()) {
    std::size_t length = 0;
    const std::size_t next = units + jednotek(znakna(zprava, i, length));
    if (next + 1 > limit) break;  // room for "…"
    units = next;
    i += length;
  }
  return std::string(zprava.substr(0, i)) + std::string(kTritecky);
}

}  // namespace dorvik
