// attemptSend: the login, envelope and message of one SMTP transfer, and its run.
#include "core/mail/smtp_attempt.h"

#include <string>

#include "core/mail/smtp_handle.h"

namespace dorvik {
namespace {

// One transfer on `handle`; the handle keeps its connection afterwards. `reused`: whether the
// transfer ran over a connection kept from an earlier one.
AttemptOutcome transfer(SmtpHandle& handle, const SmtpEndpoint& endpoint, const Login& login,
                        const OutgoingMail& mail, const MailTimeouts& timeouts, bool freshConnection, bool& reused) {
  reused = false;
  AttemptOutcome outcome;
  CurlList recipients, headers;  // outlive the guard's finish(), which unbinds them from the handle
  // Also on an exception: the handle must not point at this transfer's trace and lists once they are gone.
  struct Finish {
    SmtpHandle& handle;
    ~Finish() { handle.finish(); }
  } finish{handle};
  handle.prepare(endpoint, timeouts, outcome.trace);
  if (!handle.setupError().empty()) {
    outcome.code = CURLE_URL_MALFORMAT;
    outcome.error = handle.setupError();
    return outcome;
  }
  if (freshConnection) handle.set(CURLOPT_FRESH_CONNECT, 1L);
  if (!login.user.empty()) {
    handle.set(CURLOPT_USERNAME, login.user.c_str());
    handle.set(CURLOPT_PASSWORD, login.password.c_str());
    // LOGIN only; libcurl skips authentication when the server offers no AUTH at all.
    handle.set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  handle.set(CURLOPT_MAIL_FROM, mail.fromAddress.c_str());
  for (const auto& r : mail.recipients) appendTo(recipients, r.c_str());
  handle.set(CURLOPT_MAIL_RCPT, recipients.get());
  // One refused recipient must not cost the others the mail: the transfer
  // fails only when every RCPT is refused. (libcurl 7.88 spells it with three L.)
  handle.set(CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);

  std::string rootContentType;
  CurlMime mime = buildMime(handle.get(), mail.content, rootContentType);
  for (const auto& line : mail.headers) appendTo(headers, line.c_str());
  if (!rootContentType.empty()) appendTo(headers, rootContentType.c_str());
  handle.set(CURLOPT_HTTPHEADER, headers.get());
  // Every part's size is known (see buildMime), so libcurl declares the whole
  // message's size in MAIL FROM where the server announces SIZE.
  handle.set(CURLOPT_MIMEPOST, mime.get());

  outcome.code = handle.perform(outcome.error);
  reused = handle.reusedConnection();  // read before finish() resets the transfer's information
  return outcome;
}

// A kept connection the server had closed (or closes now, 421) before it took
// anything of this mail: nothing was delivered, so the mail may go again.
bool closedBeforeThisMail(bool reused, const AttemptOutcome& outcome) {
  if (outcome.ok() || !reused || !outcome.trace.connected()) return false;
  const auto refusal = outcome.trace.lastRefusal();
  return !outcome.trace.answered() || (refusal && refusal->code == 421);
}

}  // namespace

AttemptOutcome attemptSend(const SmtpEndpoint& endpoint, const Login& login, const OutgoingMail& mail,
                           const MailTimeouts& timeouts, SmtpHandle* kept) {
  bool reused = false;
  if (kept == nullptr) {
    SmtpHandle own;
    AttemptOutcome outcome = transfer(own, endpoint, login, mail, timeouts, false, reused);
    own.close();  // QUIT and close now
    return outcome;
  }
  AttemptOutcome outcome = transfer(*kept, endpoint, login, mail, timeouts, false, reused);
  if (closedBeforeThisMail(reused, outcome)) outcome = transfer(*kept, endpoint, login, mail, timeouts, true, reused);
  return outcome;
}

}  // namespace dorvik
