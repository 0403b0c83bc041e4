// uniqueidentifier values: kept as upper-case text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", sent as 16 bytes
// whose first three groups are little-endian, as SQL Server stores them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Reads the text form, with or without braces, in either letter case; nullopt for anything else.
std::optional<std::string> normaliseGuid(std::string_view text);
std::string guidFromBytes(std::string_view sixteen);
std::string guidToBytes(const std::string& normalised);

}  // namespace standin
