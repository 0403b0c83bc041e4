// nactiparamsc.
#include "runner/nactiparamsc.h"

#include "core/integer_text.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "runner/zapislog.h"

namespace dorvik {

std::int32_t nactiparamsc(const std::string& slozka) { return nactiparamsc(slozka, slozka); }

std::int32_t nactiparamsc(const std::string& slozka, const std::string& slozkalogu) {
  std::string text;
  try {
    // The service writes a few digits; anything else in its place is refused unread.
    text = platform::readRegularFile(slozka + std::string(kHandOffFileName), kLargestHandOffFile);
  } catch (const FileError& e) {
    zapislog(slozkalogu, 0, e.what());
    return 0;
  }
  std::string_view line(text);
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  line = line.substr(0, line.find_first_of("\r\n"));
  return tryParseTrimmedInt32(line).value_or(0);
}

}  // namespace dorvik
