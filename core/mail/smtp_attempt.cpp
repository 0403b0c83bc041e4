// attemptSend: the login, envelope and message of one SMTP transfer, and its run.
#include "core/mail/smtp_attempt.h"

#include <string>

#include "core/mail/smtp_handle.h"

namespace dorvik {

AttemptOutcome attemptSend(const SmtpEndpoint& endpoint, const Login& login, const OutgoingMail& mail,
                           const MailTimeouts& timeouts) {
  AttemptOutcome outcome;
  CurlList recipients, headers;  // before the handle, which points at them
  SmtpHandle handle(endpoint, timeouts, outcome.trace);
  if (!handle.setupError().empty()) {
    outcome.code = CURLE_URL_MALFORMAT;
    outcome.error = handle.setupError();
    return outcome;
  }
  if (!login.user.empty()) {
    handle.set(CURLOPT_USERNAME, login.user.c_str());
    handle.set(CURLOPT_PASSWORD, login.password.c_str());
    // LOGIN only; libcurl skips authentication when the server offers no AUTH at all.
    handle.set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  handle.set(CURLOPT_MAIL_FROM, mail.fromAddress.c_str());
  for (const auto& r : mail.recipients) appendTo(recipients, r.c_str());
  handle.set(CURLOPT_MAIL_RCPT, recipients.get());

  std::string rootContentType;
  CurlMime mime = buildMime(handle.get(), mail.content, rootContentType);
  for (const auto& line : mail.headers) appendTo(headers, line.c_str());
  if (!rootContentType.empty()) appendTo(headers, rootContentType.c_str());
  handle.set(CURLOPT_HTTPHEADER, headers.get());
  // Every part's size is known (see buildMime), so libcurl declares the whole
  // message's size in MAIL FROM where the server announces SIZE.
  handle.set(CURLOPT_MIMEPOST, mime.get());

  outcome.code = handle.perform(outcome.error);
  // The MIME tree goes first: freeing it unbinds it from the still living handle.
  mime.reset();
  handle.close();  // QUIT and close now, while the trace is still ours
  return outcome;
}

}  // namespace dorvik
