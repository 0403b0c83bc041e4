// MD5 digest as upper-case hex text; derives the settings scrambler's key.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace dorvik {

// MD5 of the text, one byte per character, as 32 upper-case hexadecimal digits.
std::string md5hex(std::string_view text);

// An MD5 digest fed piece by piece, whose hex digest can be read at any point
// and fed on: the scrambler's key grows by the digest of everything so far,
// which this computes in time linear in the key's length.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  void update(std::string_view bytes);
  // md5hex of everything fed so far; the stream can be fed on afterwards.
  std::string hexDigest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dorvik
