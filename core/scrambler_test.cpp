// The scrambler: key derivation, rotuj, and sifruj on the cases that matter.
#include "core/scrambler.h"

#include <gtest/gtest.h>

#include "core/md5hex.h"

namespace dorvik {
namespace {

// The first key is rotuj of the 32-character hex digest. Asking for 33 characters adds one whole
// 32-character block, so keys grow in steps of 32 and may be longer than asked for. The 65 case
// checks that the third block hashes all 64 characters before it, not only the last block.
TEST(Scrambler, KeyFromThePassPhrase) {
  EXPECT_EQ(md5hex(kPassPhrase), "917B1E267BED8138AED07AFF459553DD");
  EXPECT_EQ(scramblerKey(kPassPhrase, 1), "46C974I43Q226Y886Z2CPL2P905237JT");
  const std::string longKey = scramblerKey(kPassPhrase, 33);
  ASSERT_EQ(longKey.size(), 64u);
  EXPECT_EQ(longKey.substr(32), rotuj(md5hex(longKey.substr(0, 32)))) << "each extension hashes the key so far";
  EXPECT_EQ(scramblerKey(kPassPhrase, 65).substr(64), rotuj(md5hex(scramblerKey(kPassPhrase, 64))));
}

// Builds the key the slow way, hashing the whole string each round, and checks that the running
// digest in scramblerKey gives the same bytes. The lengths sit below, at and above several
// 32-character block edges.
TEST(Scrambler, LongKeysMatchTheDefinitionByteForByte) {
  // The definition itself: each block is the digest of the whole key so far.
  std::string reference = rotuj(md5hex(kPassPhrase));
  while (reference.size() < 5000) reference += rotuj(md5hex(reference));
  for (std::size_t length : {31u, 32u, 33u, 64u, 65u, 97u, 1000u, 4999u}) {
    const std::string key = scramblerKey(kPassPhrase, length);
    EXPECT_EQ(key, reference.substr(0, key.size())) << length;
    EXPECT_GE(key.size(), length);
  }
}

// Reading hexDigest must not end the stream. After "abc", and again after more bytes are fed, it
// gives the digest of everything fed so far, which scramblerKey relies on when it reads once per
// block.
TEST(Md5Stream, ReadsTheDigestOfEverythingSoFarAndFeedsOn) {
  Md5Stream stream;
  EXPECT_EQ(stream.hexDigest(), md5hex(""));
  stream.update("abc");
  EXPECT_EQ(stream.hexDigest(), md5hex("abc"));
  stream.update(std::string(100, 'x'));
  EXPECT_EQ(stream.hexDigest(), md5hex("abc" + std::string(100, 'x')));
}

TEST(Scrambler, Rotuj) {
  EXPECT_EQ(rotuj("0123456789"), "5678901234");
  EXPECT_EQ(rotuj("AMNZamnz"), "NZAMnzam");
  EXPECT_EQ(rotuj("-+ ~ěř"), "-+ ~ěř");
}

TEST(Scrambler, ShiftsPrintableAsciiByTheKeyOfItsPosition) {
  // Key starts "46O5": '4' = 52, '6' = 54, 'O' = 79, '5' = 53.
  const std::string expected{char(32 + 52), char(32 + 54), char(32 + 79), char(32 + 53)};
  // Four spaces are code 32, so each output character is 32 plus the code of the key character at
  // its position, modulo 95.
  EXPECT_EQ(sifruj("    ", kPassPhrase, true), expected);
  // '~' (code 126) plus 52 wraps around within 32..126.
  EXPECT_EQ(sifruj("~", kPassPhrase, true), std::string(1, char(32 + (94 + 52) % 95)));
}

// Characters outside 32..126 pass through unchanged: line breaks, Czech letters and four-byte
// UTF-8. The UTF-8 length therefore stays the same, and unscrambling with the same phrase restores
// the text.
TEST(Scrambler, RoundTripKeepsLengthsAndUnshiftedCharacters) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ascii", "[con]\r\nheslole=tajne heslo 123\r\n"},
      {"czech", "osobale=Příliš žluťoučký kůň úpěl ďábelské ódy"},
      {"outside the BMP", "a\xF0\x9F\x98\x80z\xF0\x9F\x8E\x89!"},
      {"longer than the first key", std::string(200, 'x') + "\r\n" + std::string(100, '~')},
      {"every printable", [] {
         std::string s;
         for (int c = 32; c <= 126; ++c) s.push_back(static_cast<char>(c));
         return s;
       }()},
  };
  for (const Case& c : cases) {
    const std::string scrambled = sifruj(c.text, kPassPhrase, true);
    EXPECT_EQ(sifruj(scrambled, kPassPhrase, false), c.text) << c.name;
    EXPECT_EQ(scrambled.size(), c.text.size()) << c.name;
    // Compared byte by byte. Bytes of multi-byte UTF-8 sequences are at or above 128 and must come
    // out unchanged, while each ASCII byte in 32..126 must stay within that range.
    for (size_t i = 0; i < c.text.size(); ++i) {
      const auto ch = static_cast<unsigned char>(c.text[i]);
      const auto out = static_cast<unsigned char>(scrambled[i]);
      if (ch < 32 || ch > 126) ASSERT_EQ(out, ch) << c.name << " byte " << i;
      else ASSERT_TRUE(out >= 32 && out <= 126) << c.name << " byte " << i;
    }
  }
}

// Key positions count UTF-16 units, not bytes or characters. "ř" takes index 0, so the following
// 'x' uses key index 1; the emoji's surrogate pair takes indexes 0 and 1, so its 'x' uses index 2.
TEST(Scrambler, NonAsciiCharactersUseUpKeyPositions) {
  // The 'x' after "ř" (one UTF-16 unit) sits at position 2; after an emoji (two units) at position 3.
  const std::string key = scramblerKey(kPassPhrase, 4);
  auto shifted = [&](size_t position) { return static_cast<char>(32 + ('x' - 32 + key[position]) % 95); };
  EXPECT_EQ(sifruj("řx", kPassPhrase, true), std::string("ř") + shifted(1));
  EXPECT_EQ(sifruj("\xF0\x9F\x98\x80x", kPassPhrase, true), std::string("\xF0\x9F\x98\x80") + shifted(2));
}

// Another phrase gives another key, so unscrambling with it does not restore the text.
TEST(Scrambler, AnotherPhraseGivesOtherText) {
  const std::string scrambled = sifruj("heslole=abc", kPassPhrase, true);
  EXPECT_NE(sifruj(scrambled, "OtherPhrase!", false), "heslole=abc");
}

}  // namespace
}  // namespace dorvik
