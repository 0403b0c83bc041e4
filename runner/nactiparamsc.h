// The hand-off file paramsc through which the service passes the task id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik {

inline constexpr std::string_view kHandOffFileName = "paramsc";
// Far more than a task id needs; a larger file is no hand-off and is not read.
inline constexpr std::size_t kLargestHandOffFile = 16u * 1024 * 1024;

// The task id in `slozka`/paramsc: the text up to the first line end, as a
// whole number with blanks around it allowed; 0 when it is none. A file that
// cannot be read, is no regular file or is larger than kLargestHandOffFile
// logs why to the run log (task id 0) and gives 0. A leading UTF-8
// byte-order mark is skipped, so a file saved by a text editor still works.
std::int32_t nactiparamsc(const std::string& slozka);
// The same with the run log in `slozkalogu`.
std::int32_t nactiparamsc(const std::string& slozka, const std::string& slozkalogu);

}  // namespace dorvik
