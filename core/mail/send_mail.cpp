// sendMail: implicit TLS first, the silent plain fallback, and the result text of a failure.
#include "core/mail/send_mail.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/mail/header_encoding.h"
#include "core/mail/mail_error_box.h"
#include "core/mail/mail_files.h"
#include "core/mail/mail_text.h"
#include "core/mail/message_id.h"
#include "core/mail/recipient_list.h"
#include "core/mail/smtp_handle.h"
#include "core/mail/smtp_login_check.h"

namespace dorvik {
namespace {

// The failure as the caller sees it: libcurl's text, the server's refusal, and
// its enhanced status code after CR LF "--" CR LF.
std::string failureText(const AttemptOutcome& outcome) {
  std::string text = outcome.error;
  if (const auto reply = outcome.trace.lastRefusal()) {
    text += "; server reply: " + std::to_string(reply->code) + " " + reply->text;
    if (!reply->enhancedCode.empty()) text += "\r\n--\r\n" + reply->enhancedCode;
  }
  return text;
}

// One transport. With a login, the login is tried first on a connection that
// always ends with QUIT (libcurl would drop a refused one without it); a
// server that offers no AUTH LOGIN gets the mail without authentication, as
// the mail rules say.
AttemptOutcome sendOver(const SmtpEndpoint& endpoint, const Login& login, const OutgoingMail& mail,
                        const MailTransport& transport, SmtpHandle* kept) {
  const MailTimeouts& timeouts = transport.timeouts;
  if (login.user.empty()) return attemptSend(endpoint, login, mail, timeouts, kept);
  if (transport.logins->contains(endpoint, login)) {
    AttemptOutcome outcome = attemptSend(endpoint, login, mail, timeouts, kept);
    if (outcome.code == CURLE_LOGIN_DENIED) transport.logins->forget(endpoint, login);
    return outcome;
  }
  // Within one session a server that offered no AUTH LOGIN is not asked again.
  if (kept != nullptr && transport.logins->notOffered(endpoint, login))
    return attemptSend(endpoint, Login{}, mail, timeouts, kept);
  LoginCheck check = checkLogin(endpoint, login, timeouts);
  switch (check.result) {
    case LoginCheck::Result::Accepted:
      transport.logins->remember(endpoint, login);
      return attemptSend(endpoint, login, mail, timeouts, kept);
    case LoginCheck::Result::NotOffered:
      if (kept != nullptr) transport.logins->rememberNotOffered(endpoint, login);
      return attemptSend(endpoint, Login{}, mail, timeouts, kept);
    case LoginCheck::Result::Refused:
    case LoginCheck::Result::Failed: break;
  }
  return std::move(check.outcome);
}

// Where an attempt that timed out was waiting, in the words of the run log.
std::string stage(const SmtpTrace& trace) {
  if (!trace.connected()) return "při navazování spojení";
  if (const auto& waiting = trace.waiting()) return "při čekání na odpověď na " + waiting->command;
  return "během přenosu zprávy";
}

std::string seconds(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(500)).count()) +
         " s";
}

// Runs one attempt, noting it in `silence` when the server let it time out.
AttemptOutcome timedAttempt(const SmtpEndpoint& endpoint, const Login& login, const OutgoingMail& mail,
                            const MailTransport& transport, MailSilence* silence, SmtpSession* session) {
  const auto start = std::chrono::steady_clock::now();
  AttemptOutcome outcome = sendOver(endpoint, login, mail, transport, session ? &session->handle() : nullptr);
  if (silence != nullptr && outcome.code == CURLE_OPERATION_TIMEDOUT) {
    if (!silence->silent) silence->description = "SMTP server " + endpoint.host + " neodpověděl:";
    else silence->description += ";";
    silence->silent = true;
    silence->description += " port " + std::to_string(endpoint.port) + (endpoint.implicitTls ? " (TLS) " : " (bez TLS) ") +
                            stage(outcome.trace) + ", čekáno " + seconds(std::chrono::steady_clock::now() - start);
  }
  return outcome;
}

// Who got a mail that went out, and who the server refused.
void noteRecipients(const OutgoingMail& mail, const SmtpTrace& trace, MailReport& report) {
  std::vector<bool> refused(mail.recipients.size(), false);
  for (const auto& r : trace.refusedRecipients()) {
    if (r.index >= mail.recipients.size()) continue;
    refused[r.index] = true;
    report.refused.push_back({mail.recipients[r.index], std::to_string(r.reply.code) + " " + r.reply.text});
  }
  for (std::size_t i = 0; i < mail.recipients.size(); ++i)
    if (!refused[i]) report.delivered.push_back(mail.recipients[i]);
}

std::string deliver(const MailRequest& request, int port, const MailContent& content, const MailTransport& transport,
                    MailReport* report, SmtpSession* session) {
  MailSilence* silence = report != nullptr ? &report->silence : nullptr;
  OutgoingMail mail;
  mail.recipients = parseRecipients(request.recipients);
  if (mail.recipients.empty()) return "No recipient address in '" + request.recipients + "'";
  for (const auto& r : mail.recipients)
    if (hasControlCharacter(r)) return "Invalid recipient address '" + r + "'";
  if (hasControlCharacter(request.fromAddress)) return "Invalid sender address '" + request.fromAddress + "'";
  mail.fromAddress = request.fromAddress;
  mail.headers = {
      "Date: " + headerDate(std::chrono::system_clock::now()),
      "From: " + mailbox(request.fromName, request.fromAddress),
      "To: " + addressList(mail.recipients),
      "Subject: " + headerText(request.subject),
      "Message-ID: " + messageId(request.fromAddress),
  };
  mail.content = content;

  const Login login{std::string(trimmed(request.user)), std::string(trimmed(request.password))};
  const std::string host(trimmed(request.host));
  const int tlsPort = implicitTlsPort(port);
  const auto start = std::chrono::steady_clock::now();
  AttemptOutcome outcome =
      timedAttempt(SmtpEndpoint{host, transport.ports.actual(tlsPort), true}, login, mail, transport, silence, session);
  // A connection that never got as far as EHLO is dropped without a word, and
  // the mail goes out in plain text: the rules accept that to reach old servers.
  bool plain = false;
  if (!outcome.ok() && !outcome.trace.connected()) {
    plain = true;
    outcome = timedAttempt(SmtpEndpoint{host, transport.ports.actual(plainPort(tlsPort)), false}, login, mail,
                           transport, silence, session);
  }
  if (silence != nullptr && silence->silent) {
    silence->description += "; celkem čekáno " + seconds(std::chrono::steady_clock::now() - start);
    // A mail that went out in the end was late, not lost: nothing to stop trying.
    if (outcome.ok()) *silence = MailSilence{};
  }
  if (!outcome.ok()) return failureText(outcome);
  if (report != nullptr) {
    noteRecipients(mail, outcome.trace, *report);
    report->plain = plain;
    if (plain) report->plainPort = plainPort(tlsPort);
    report->loginInClear = plain && outcome.trace.authSent();
  }
  return {};
}

}  // namespace

std::string refusedRecipientsText(const std::vector<RefusedRecipient>& refused) {
  std::string text = "Server odmítl příjemce ";
  for (std::size_t i = 0; i < refused.size(); ++i)
    text += (i > 0 ? ", " : "") + refused[i].address + " (" + refused[i].reply + ")";
  return text + "; ostatním příjemcům byl e-mail odeslán.";
}

std::string sendMail(const MailRequest& request, const MailTransport& transport, MailReport* report,
                     SmtpSession* session) {
  if (report != nullptr) *report = MailReport{};
  // Checked before anything goes out; these errors reach the caller.
  const int port = smtpPort(request.port);
  MailContent content;
  content.plainText = request.body;
  if (const auto html = existingFile(request.htmlFile))
    content.htmlText = readHtmlFile(*html);
  else
    content.htmlText = "<html><body>" + request.body + "</body></html>";
  content.attachment = existingFile(request.attachment);

  std::string result;
  try {
    result = deliver(request, port, content, transport, report, session);
  } catch (const std::exception& e) {
    result = e.what();
  }
  if (session != nullptr) session->used();
  if (!result.empty() && !request.silent) showMailError(result, kMailErrorCaption);
  return result;
}

}  // namespace dorvik
