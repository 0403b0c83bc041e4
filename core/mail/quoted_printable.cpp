// quotedPrintable: hard line breaks kept, soft ones added.
#include "core/mail/quoted_printable.h"

namespace dorvik {
namespace {

constexpr std::size_t kLineLimit = 76;  // characters before CR LF, a soft break's "=" included

bool literal(unsigned char c) { return c >= 33 && c <= 126 && c != '='; }

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '=';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string quotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t lineLength = 0;
  std::string token;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      lineLength = 0;
      ++i;
      continue;
    }
    const bool lineEnds = i + 1 == text.size() || (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
    token.clear();
    // A blank is kept as it is unless it would end a line, where transport may strip it.
    if (literal(c) || ((c == ' ' || c == '\t') && !lineEnds)) token += static_cast<char>(c);
    else appendEscaped(token, c);
    // The last character of a line may use the place a soft break's "=" would need.
    const std::size_t room = lineEnds ? kLineLimit : kLineLimit - 1;
    if (lineLength + token.size() > room) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += token;
    lineLength += token.size();
  }
  return out;
}

}  // namespace dorvik
