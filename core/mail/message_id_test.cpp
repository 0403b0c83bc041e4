// Message-ID: the sender's domain or localhost, the id's form, and no repeats.
#include "core/mail/message_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace dorvik {
namespace {

TEST(MessageId, AtTheSendersDomainOrLocalhost) {
  const std::pair<const char*, const char*> cases[] = {
      {"servis@dorvik.cz", "dorvik.cz"},
      {"Servis@Mail.Dorvik.CZ", "Mail.Dorvik.CZ"},
      {"a@b@firma.cz", "firma.cz"},  // the domain follows the last "@"
      {"servis@dorvik.cz ", "dorvik.cz"},
      {"servis", "localhost"},
      {"", "localhost"},
      {"servis@", "localhost"},
      {"servis@[192.0.2.1]", "localhost"},  // a literal is no dot-atom
      {"servis@dorvik..cz", "localhost"},
      {"servis@.dorvik.cz", "localhost"},
      {"servis@dorvik cz", "localhost"},
      {"servis@dílna.cz", "localhost"},
  };
  const std::regex form("<[0-9a-z]+\\.[0-9a-z]+\\.[0-9a-z]+@([^<>@]+)>");
  for (const auto& [from, domain] : cases) {
    const std::string id = messageId(from);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(id, m, form)) << id;
    EXPECT_EQ(m[1].str(), domain) << from;
  }
}

TEST(MessageId, NeverRepeatsWithinAProcess) {
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(seen.insert(messageId("servis@dorvik.cz")).second) << i;
}

}  // namespace
}  // namespace dorvik
