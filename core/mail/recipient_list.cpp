// parseRecipients.
#include "core/mail/recipient_list.h"

#include <unordered_set>

#include "core/mail/mail_text.h"

namespace dorvik {

std::string addressKey(std::string_view address) {
  std::string key(trimmed(address));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::vector<std::string> parseRecipients(std::string_view text) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  // "<=" lets an empty text or a trailing separator produce a last empty item, which the emptiness
  // check then drops.
  while (start <= text.size()) {
    const auto end = text.find_first_of(";,", start);
    auto item = trimmed(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!item.empty() && item.back() == '>') {
      if (const auto open = item.rfind('<'); open != std::string_view::npos)
        item = trimmed(item.substr(open + 1, item.size() - open - 2));
    }
    // The first spelling of an address is kept, and later repeats with the same key are skipped.
    if (!item.empty() && seen.insert(addressKey(item)).second) result.emplace_back(item);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace dorvik
