// znakna and malepismeno: a UTF-8 decoder and a small table of case pairs.
#include "runner/pismena.h"

namespace dorvik {
namespace {

// A run of letters whose lower-case forms lie `offset` above them; with
// `alternating`, upper and lower case alternate (only the first of each pair,
// starting at `first`, is upper case).
struct Range {
  char32_t first, last;
  char32_t offset;
  bool alternating;
};

constexpr Range kRanges[] = {
    {U'A', U'Z', 32, false},
    {0x00C0, 0x00D6, 32, false},  // À..Ö
    {0x00D8, 0x00DE, 32, false},  // Ø..Þ (× between them is no letter)
    {0x0100, 0x012F, 1, true},    // Ā..į
    {0x0132, 0x0137, 1, true},    // Ĳ..ķ
    {0x0139, 0x0148, 1, true},    // Ĺ..ň
    {0x014A, 0x0177, 1, true},    // Ŋ..ŷ
    {0x0179, 0x017E, 1, true},    // Ź..ž
    {0x0388, 0x038A, 37, false},  // Έ..Ί
    {0x038E, 0x038F, 63, false},  // Ύ, Ώ
    {0x0391, 0x03A1, 32, false},  // Α..Ρ
    {0x03A3, 0x03AB, 32, false},  // Σ..Ϋ
    {0x0400, 0x040F, 80, false},  // Ѐ..Џ
    {0x0410, 0x042F, 32, false},  // А..Я
};

struct Pair {
  char32_t from, to;
};

constexpr Pair kSingles[] = {
    {0x00B5, 0x03BC},  // micro sign folds to Greek mu
    {0x0130, U'i'},    // İ
    {0x0178, 0x00FF},  // Ÿ
    {0x017F, U's'},    // long s
    {0x0386, 0x03AC},  // Ά
    {0x038C, 0x03CC},  // Ό
    {0x03C2, 0x03C3},  // final sigma
    {0x1E9E, 0x00DF},  // capital sharp s
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t znakna(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = 1;
  std::size_t need = 0;
  char32_t c = lead;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1, c = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) need = 2, c = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) need = 3, c = lead & 0x07, least = 0x10000;
  if (need == 0 || text.size() - at <= need) return lead;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if (!continuation(b)) return lead;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return lead;
  length = need + 1;
  return c;
}

char32_t malepismeno(char32_t c) {
  for (const Range& r : kRanges) {
    if (c < r.first || c > r.last) continue;
    if (r.alternating && (c - r.first) % 2 != 0) return c;
    return c + r.offset;
  }
  for (const Pair& p : kSingles) {
    if (c == p.from) return p.to;
  }
  return c;
}

}  // namespace dorvik
