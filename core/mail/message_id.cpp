// messageId: time, randomness and a counter at the sender's domain.
#include "core/mail/message_id.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "core/mail/mail_text.h"

namespace dorvik {
namespace {

std::string base36(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 36]);
    v /= 36;
  } while (v != 0);
  return out;
}

// Letters, digits and the other characters RFC 5322 allows in an atom.
bool atomCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const char allowed : std::string_view("!#$%&'*+-/=?^_`{|}~"))
    if (c == allowed) return true;
  return false;
}

// Atoms joined by single dots.
bool dotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i + 1] == '.') return false;
    } else if (!atomCharacter(text[i])) {
      return false;
    }
  }
  return true;
}

std::uint64_t randomBits() {
  // Seeded once from the system's entropy; the counter keeps ids apart when it repeats.
  static std::mutex lock;
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  const std::lock_guard<std::mutex> guard(lock);
  return engine();
}

}  // namespace

std::string messageId(std::string_view fromAddress) {
  static std::atomic<std::uint64_t> counter{0};
  const auto at = fromAddress.rfind('@');
  std::string_view domain = at == std::string_view::npos ? std::string_view{} : trimmed(fromAddress.substr(at + 1));
  if (!dotAtom(domain)) domain = "localhost";
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return "<" + base36(static_cast<std::uint64_t>(micros)) + "." + base36(randomBits()) + "." + base36(++counter) + "@" +
         std::string(domain) + ">";
}

}  // namespace dorvik
