// md5hex on the Windows crypto API (BCrypt), which every Windows since Vista carries.
#include "core/md5hex.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace dorvik {
namespace {

// BCrypt handles are plain pointers, so these deleters let unique_ptr<void> close them at scope
// exit, including when a later check throws.
struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE h) const noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashCloser {
  void operator()(BCRYPT_HASH_HANDLE h) const noexcept { BCryptDestroyHash(h); }
};

// A negative NTSTATUS marks failure; success and informational values are zero or above. The
// exception names the failing step.
void check(NTSTATUS status, const char* step) {
  if (status < 0) {
    throw std::runtime_error(std::string("MD5 digest failed: ") + step + " returned status " + std::to_string(status));
  }
}

void feed(BCRYPT_HASH_HANDLE hash, std::string_view text) {
  // BCryptHashData takes at most a ULONG at a time.
  std::string_view rest = text;
  while (!rest.empty()) {
    // Each piece is capped at 0x40000000 bytes, which fits a ULONG, so 3 GiB of text goes in three
    // calls. Empty text makes no call, and the digest then covers no bytes.
    const auto piece = static_cast<ULONG>(std::min<std::size_t>(rest.size(), 0x40000000));
    // BCryptHashData's parameter is a non-const PUCHAR, so the constness of the view's data is
    // cast away for the call.
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data()));
    check(BCryptHashData(hash, bytes, piece, 0), "BCryptHashData");
    rest.remove_prefix(piece);
  }
}

std::string finish(BCRYPT_HASH_HANDLE hash) {
  // Sixteen bytes is MD5's digest size. Each byte becomes two upper-case hex digits, high nibble
  // first, so 0x3A gives "3A".
  unsigned char digest[16];
  check(BCryptFinishHash(hash, digest, sizeof digest, 0), "BCryptFinishHash");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace

std::string md5hex(std::string_view text) {
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  check(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
  // The hash is declared after the algorithm, so it is destroyed first, before the provider it was
  // created from is closed.
  const std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);

  BCRYPT_HASH_HANDLE rawHash = nullptr;
  check(BCryptCreateHash(algorithm.get(), &rawHash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  const std::unique_ptr<void, HashCloser> hash(rawHash);

  feed(hash.get(), text);
  return finish(hash.get());
}

// Members are destroyed in reverse order, so hash goes before algorithm, the same order as in
// md5hex.
struct Md5Stream::State {
  std::unique_ptr<void, AlgorithmCloser> algorithm;
  std::unique_ptr<void, HashCloser> hash;
};

// state_ exists before either handle opens. If BCryptCreateHash throws, destroying state_ closes
// the provider that was already opened.
Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  check(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
  state_->algorithm.reset(rawAlgorithm);
  BCRYPT_HASH_HANDLE rawHash = nullptr;
  check(BCryptCreateHash(state_->algorithm.get(), &rawHash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  state_->hash.reset(rawHash);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::string_view bytes) { feed(state_->hash.get(), bytes); }

std::string Md5Stream::hexDigest() const {
  // The digest finishes a duplicate, so the stream itself can take more bytes.
  BCRYPT_HASH_HANDLE rawCopy = nullptr;
  // The duplicate is owned by copy, so it is destroyed after finish, even when finish throws.
  check(BCryptDuplicateHash(state_->hash.get(), &rawCopy, nullptr, 0, 0), "BCryptDuplicateHash");
  const std::unique_ptr<void, HashCloser> copy(rawCopy);
  return finish(copy.get());
}

}  // namespace dorvik
