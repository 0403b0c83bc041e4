// posliemail's work with its transport settings open: the ports and time-outs tests point at a local peer.
#pragma once
#include <memory>
#include <string>

#include "core/mail/accepted_logins.h"
#include "core/mail/smtp_attempt.h"
#include "core/mail/smtp_ports.h"
#include "core/mail/smtp_session.h"

namespace dorvik {

// posliemail's first twelve parameters.
struct MailRequest {
  std::string host, port, user, password;
  std::string fromName, fromAddress, recipients;
  std::string subject, body, htmlFile, attachment;
  bool silent = true;
};

// Fixed in the programs; tests replace them.
struct MailTransport {
  PortTargets ports;
  MailTimeouts timeouts;
  // Shared by the mails sent through this transport (a program keeps one for its life).
  std::shared_ptr<AcceptedLogins> logins = std::make_shared<AcceptedLogins>();
};

// The caption of the error box of a non-silent failure.
inline constexpr const char* kMailErrorCaption = "chyba odesílání:";

// Whether a send met a server that did not answer in time, and where: a
// caller with more mails for that server can stop trying it.
struct MailSilence {
  bool silent = false;
  std::string description;  // server, ports, the stage each attempt waited at, and the time waited
};

// Does what posliemail does and returns its result text; with `silence`, also
// tells whether the server failed to answer in time. With a `session`, the
// connection is kept in it for the caller's next mail instead of quit, and a
// connection kept from its last mail is used again.
std::string sendMail(const MailRequest& request, const MailTransport& transport, MailSilence* silence = nullptr,
                     SmtpSession* session = nullptr);

}  // namespace dorvik
