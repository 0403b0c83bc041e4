// posliemail's work with its transport settings open: the ports and time-outs tests point at a local peer.
#pragma once
#include <memory>
#include <string>
#include <vector>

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

// A recipient the server refused while it took the mail for the others.
struct RefusedRecipient {
  std::string address;
  std::string reply;  // the server's refusal, e.g. "550 5.1.1 Recipient address rejected: user unknown"
};

// What a send tells its caller besides the result text.
struct MailReport {
  MailSilence silence;
  // Only for a mail that went out: the recipients the server took and, when
  // it refused some of them, those (the result text is empty then).
  std::vector<std::string> delivered;
  std::vector<RefusedRecipient> refused;
  // It went by the plain fallback (on `plainPort`), and the login with it, in clear text.
  bool plain = false;
  int plainPort = 0;
  bool loginInClear = false;
};

// The refused recipients by name with the server's replies, saying that the
// others got the mail: the run log's line for such a mail.
std::string refusedRecipientsText(const std::vector<RefusedRecipient>& refused);

// Does what posliemail does and returns its result text: empty when the mail
// went out, also when the server refused some (not all) of its recipients;
// `report` then names them and tells whether the server failed to answer in
// time. With a `session`, the connection is kept in it for the caller's next
// mail instead of quit, and a connection kept from its last mail is used again.
std::string sendMail(const MailRequest& request, const MailTransport& transport, MailReport* report = nullptr,
                     SmtpSession* session = nullptr);

}  // namespace dorvik
