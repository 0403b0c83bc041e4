// AcceptedLogins: a login remembered for one server is not taken for another server or another login.
#include <gtest/gtest.h>

#include "core/mail/accepted_logins.h"

namespace dorvik {
namespace {

// Each case differs from the remembered pair in one part of the key. Some cases are chosen so that
// joining the parts without separators would collide: host+"25"+"1servis" and host+"251"+"servis"
// both end in "251servis".
TEST(AcceptedLogins, ALoginCountsOnlyForItsOwnServerPortTlsAndPassword) {
  const SmtpEndpoint server{"smtp.servis.example", 25, false};
  const Login login{"1servis", "heslo"};
  struct Case {
    const char* what;
    SmtpEndpoint endpoint;
    Login login;
  };
  const Case others[] = {
      {"the port's digits moved into the user", {"smtp.servis.example", 251, false}, {"servis", "heslo"}},
      {"the same port with TLS", {"smtp.servis.example", 25, true}, {"1servis", "heslo"}},
      {"another password", {"smtp.servis.example", 25, false}, {"1servis", "heslo2"}},
      {"the user's end moved into the password", {"smtp.servis.example", 25, false}, {"1servi", "sheslo"}},
      {"another server", {"smtp2.servis.example", 25, false}, {"1servis", "heslo"}},
  };
  // Both sets hold the same pair, so every other case must miss in contains and in notOffered
  // alike.
  AcceptedLogins logins;
  logins.remember(server, login);
  logins.rememberNotOffered(server, login);
  EXPECT_TRUE(logins.contains(server, login));
  EXPECT_TRUE(logins.notOffered(server, login));
  for (const Case& c : others) {
    EXPECT_FALSE(logins.contains(c.endpoint, c.login)) << c.what;
    EXPECT_FALSE(logins.notOffered(c.endpoint, c.login)) << c.what;
  }
  // After forget, contains misses again, so the next mail would repeat the login check.
  logins.forget(server, login);
  EXPECT_FALSE(logins.contains(server, login));
}

}  // namespace
}  // namespace dorvik
