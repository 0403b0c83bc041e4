// md5hex on OpenSSL's EVP interface (the only place that names the crypto library).
#include "core/md5hex.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace dorvik {
namespace {

std::string hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newContext() {
  Context c(EVP_MD_CTX_new());
  if (!c) throw std::runtime_error("MD5 digest failed: out of memory");
  return c;
}

}  // namespace

std::string md5hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  return hex(digest, length);
}

struct Md5Stream::State {
  Context context = newContext();
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
  if (EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 digest failed");
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("MD5 digest failed");
}

std::string Md5Stream::hexDigest() const {
  // The digest finishes a copy, so the stream itself can take more bytes.
  Context copy = newContext();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  return hex(digest, length);
}

}  // namespace dorvik
