// Header texts: when encoded-words are used, their length and where they are cut.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/mail/base64.h"
#include "core/mail/header_encoding.h"

namespace dorvik {
namespace {

// Splits on CRLF only. The piece after the last break is always pushed, so text without breaks
// gives one line.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto pos = s.find("\r\n"); pos != std::string::npos; pos = s.find("\r\n", start)) {
    out.push_back(s.substr(start, pos - start));
    start = pos + 2;
  }
  out.push_back(s.substr(start));
  return out;
}

// Checks only the lead byte's length class and that each following byte is 10xxxxxx, which is
// enough to catch a word cut inside a character.
bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Drops one folding blank, expects the 10-character prefix and the 2-character "?=" suffix, and
// decodes what lies between.
std::string decodeWord(std::string word) {
  if (word.rfind(' ', 0) == 0) word.erase(0, 1);  // folding blank
  EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
  EXPECT_EQ(word.substr(word.size() - 2), "?=");
  const std::string b64 = word.substr(10, word.size() - 12);
  std::string out(b64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  // For "Zg==", n is 3; the loop below pops the two padding bytes, leaving the single byte.
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) out.pop_back();
  return out;
}

// OpenSSL's EVP_EncodeBlock is the reference for the longer inputs. Lengths 254, 255, 256 and 260
// leave remainders 2, 0, 1 and 2 modulo three.
TEST(Base64, PadsAsRfc4648AndAgreesWithOpenSsl) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(base64(bytes), text) << bytes;
  // Every byte value, at every remainder of three.
  std::string bytes;
  for (int i = 0; i < 260; ++i) bytes += static_cast<char>(255 - i % 256);
  for (std::size_t n : {254u, 255u, 256u, 260u}) {
    const std::string input = bytes.substr(0, n);
    // The extra byte holds the NUL that EVP_EncodeBlock writes after the text; resize to the
    // returned length drops it.
    std::string expected(4 * ((n + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                       reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(n));
    expected.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(base64(input), expected) << n;
  }
}

TEST(HeaderText, LeavesShortPrintableAsciiAlone) {
  EXPECT_EQ(headerText("servis 42"), "servis 42");
  EXPECT_EQ(headerText(""), "");
}

// Covers non-ASCII bytes, a CRLF that would otherwise end the header and start another one, and a
// literal "=?". Once the folding breaks are removed, no CR or LF may remain.
TEST(HeaderText, EncodesWhatAHeaderCannotCarry) {
  for (const char* text : {"P\xC5\x99ipom\xC3\xADnka", "a\r\nBcc: x@y.cz", "looks =?like?= a word"}) {
    const auto h = headerText(text);
    EXPECT_EQ(h.rfind("=?UTF-8?B?", 0), 0u) << text;
    std::string unfolded = h;
    for (auto pos = unfolded.find("\r\n "); pos != std::string::npos; pos = unfolded.find("\r\n ")) unfolded.erase(pos, 2);
    EXPECT_EQ(unfolded.find_first_of("\r\n"), std::string::npos) << "line breaks only as folding: " << h;
  }
}

// Twenty repetitions go far beyond one 45-byte word, so several words result. Each line must stay
// within 76 characters and decode to whole characters, and the joined pieces must equal the input.
TEST(HeaderText, CutsLongTextOnlyBetweenCharactersInShortWords) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xE2\x82\xAC ";
  std::string joined;
  for (const auto& line : lines(headerText(text))) {
    EXPECT_LE(line.size(), 76u);
    const auto decoded = decodeWord(line);
    EXPECT_TRUE(validUtf8(decoded)) << line;
    joined += decoded;
  }
  EXPECT_EQ(joined, text);
}

TEST(Mailbox, QuotesAsciiNamesAndEncodesOthers) {
  EXPECT_EQ(mailbox("", "a@x.cz"), "a@x.cz");
  // The comma needs no escape inside the quotes, but each double quote in the name becomes a
  // backslash and a quote.
  EXPECT_EQ(mailbox("Servis, s.r.o. \"Dorvik\"", "a@x.cz"), "\"Servis, s.r.o. \\\"Dorvik\\\"\" <a@x.cz>");
  EXPECT_EQ(mailbox("Ji\xC5\x99\xC3\xAD", "a@x.cz").rfind("=?UTF-8?B?", 0), 0u);
}

TEST(HeaderDate, IsTheFixedEnglishFormat) {
  // 2026-12-11 08:10:05 UTC, a Friday.
  const auto when = std::chrono::system_clock::from_time_t(1796976605);
  // The expected +0000 holds whatever the local zone is, since headerDate breaks the time down
  // with gmtime.
  EXPECT_EQ(headerDate(when), "Fri, 11 Dec 2026 08:10:05 +0000");
}

}  // namespace
}  // namespace dorvik
