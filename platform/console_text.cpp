// ConsoleStream: collects UTF-8 text and hands whole characters to writeConsoleText at each flush.
#include "platform/console_text.h"

namespace dorvik::platform {
namespace {

// Where the last, possibly incomplete, UTF-8 character of the text begins; the size when it is complete.
std::size_t completeLength(std::string_view text) {
  std::size_t start = text.size();
  // A character has at most three continuation bytes (10xxxxxx) after its lead byte.
  for (int back = 0; back < 4 && start > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[--start]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return start + length > text.size() ? start : text.size();
  }
  // Only continuation bytes: malformed, sent as it is.
  return text.size();
}

}  // namespace

ConsoleStream::ConsoleStream(ConsoleChannel channel) : std::ostream(nullptr), buffer_(channel) { rdbuf(&buffer_); }

ConsoleStream::~ConsoleStream() { buffer_.pubsync(); }

ConsoleStream::Buffer::int_type ConsoleStream::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending_.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize ConsoleStream::Buffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int ConsoleStream::Buffer::sync() {
  const std::size_t length = completeLength(pending_);
  if (length > 0) writeConsoleText(channel_, std::string_view(pending_).substr(0, length));
  pending_.erase(0, length);
  return 0;
}

}  // namespace dorvik::platform
