// Letter case of UTF-8 text without regard to the locale: what placeholders of message templates match by.
#pragma once
#include <cstddef>
#include <string_view>

namespace dorvik {

// The code point starting at `at` (which must lie inside `text`); `length` gets
// its bytes. A byte that starts no valid UTF-8 sequence stands for itself with
// length 1, so broken text still matches byte for byte.
char32_t znakna(std::string_view text, std::size_t at, std::size_t& length);

// The lower-case form a letter is compared by (simple case folding) for the
// Latin letters of ASCII, Latin-1 and Latin Extended-A (all of Czech and
// Slovak), basic Greek and Cyrillic; any other code point is returned as it is.
char32_t malepismeno(char32_t c);

}  // namespace dorvik
