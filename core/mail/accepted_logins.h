// Logins an SMTP server has accepted, kept for the mails that follow.
#pragma once
#include <mutex>
#include <set>
#include <string>

#include "core/mail/smtp_attempt.h"

namespace dorvik {

// A run's later mails skip the login check once the server has accepted the
// login, so a run with many mails costs one extra connection, not one per
// mail; a refusal forgets the login, and the next mail checks it again. A
// server that offers no AUTH LOGIN is noted too: its mails go without a login.
class AcceptedLogins {
 public:
  bool contains(const SmtpEndpoint& e, const Login& l) {
    const std::lock_guard lock(mutex_);
    return keys_.count(key(e, l)) != 0;
  }
  void remember(const SmtpEndpoint& e, const Login& l) {
    const std::lock_guard lock(mutex_);
    keys_.insert(key(e, l));
  }
  void forget(const SmtpEndpoint& e, const Login& l) {
    const std::lock_guard lock(mutex_);
    keys_.erase(key(e, l));
  }
  bool notOffered(const SmtpEndpoint& e, const Login& l) {
    const std::lock_guard lock(mutex_);
    return notOffered_.count(key(e, l)) != 0;
  }
  void rememberNotOffered(const SmtpEndpoint& e, const Login& l) {
    const std::lock_guard lock(mutex_);
    notOffered_.insert(key(e, l));
  }

 private:
  static std::string key(const SmtpEndpoint& e, const Login& l) {
    // NUL between the parts, so that no two logins share a key (a "\0" inside a literal would end it there).
    return e.host + '\0' + std::to_string(e.port) + '\0' + (e.implicitTls ? "tls" : "plain") + '\0' + l.user + '\0' +
           l.password;
  }
  std::mutex mutex_;
  std::set<std::string> keys_;
  std::set<std::string> notOffered_;
};

}  // namespace dorvik
