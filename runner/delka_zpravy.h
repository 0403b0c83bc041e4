// The longest message a reminder carries: what the chat column holds, which a mail server takes too.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvik {

// zpravychat.zprava is nvarchar(4000): 4000 UTF-16 code units.
inline constexpr std::size_t kNejdelsiZprava = 4000;

// The length of UTF-8 text in UTF-16 code units, as SQL Server counts nvarchar.
std::size_t delkazpravy(std::string_view zprava);

// How many bytes of the UTF-8 text make its longest start of whole characters
// that fits in `limit` UTF-16 code units.
std::size_t bajtuvjednotkach(std::string_view text, std::size_t limit);

// The message as it is when it fits in `limit` code units; otherwise cut at a
// whole character and ended with "…", `limit` units in all.
std::string zkratzpravu(std::string_view zprava, std::size_t limit = kNejdelsiZprava);

}  // namespace dorvik
