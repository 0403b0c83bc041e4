// The login tried on a connection of its own, which always ends with QUIT.
//
// libcurl authenticates while it connects, and a refused login there makes it
// drop the connection without QUIT: the server logs a lost connection. So
// the login is tried first by hand over a connection libcurl makes (TLS,
// greeting, EHLO) and ends politely whatever the answer; only an accepted
// login is then used by the transfer that sends the mail.
#pragma once
#include "core/mail/smtp_attempt.h"

namespace dorvik {

struct LoginCheck {
  enum class Result {
    Accepted,    // 235: the mail may go out with this login
    NotOffered,  // the server lists no AUTH LOGIN: the mail goes out without a login
    Refused,     // the server said no; `outcome` holds the refusal
    Failed,      // no connection, or it broke; `outcome` holds why
  };
  Result result = Result::Failed;
  AttemptOutcome outcome;
};

// `login.user` must not be empty. Throws Error only when libcurl cannot be set up.
LoginCheck checkLogin(const SmtpEndpoint& endpoint, const Login& login, const MailTimeouts& timeouts);

}  // namespace dorvik
