// md5hex on nettle's MD5: the ODBC driver's TLS library (GnuTLS) loads nettle anyway,
// so the digest costs the service no library of its own.
#include "core/md5hex.h"

#include <nettle/md5.h>

#include <cstdint>

namespace dorvik {
namespace {

std::string hex(const std::uint8_t (&digest)[MD5_DIGEST_SIZE]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * MD5_DIGEST_SIZE);
  for (std::uint8_t byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

void feed(md5_ctx& context, std::string_view bytes) {
  md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

}  // namespace

std::string md5hex(std::string_view text) {
  md5_ctx context;
  md5_init(&context);
  feed(context, text);
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, sizeof digest, digest);
  return hex(digest);
}

struct Md5Stream::State {
  md5_ctx context;
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) { md5_init(&state_->context); }

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::string_view bytes) { feed(state_->context, bytes); }

std::string Md5Stream::hexDigest() const {
  // md5_digest resets the context it finishes, so it finishes a copy and the stream feeds on.
  md5_ctx copy = state_->context;
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&copy, sizeof digest, digest);
  return hex(digest);
}

}  // namespace dorvik
