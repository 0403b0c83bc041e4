// posliemail: the thirteen-parameter entry of the mail sender, with the programs' fixed ports and time-outs.
#include "core/mail/mail_error_box.h"
#include "core/mail/send_mail.h"
#include "core/mail/sendmailunit.h"

namespace dorvik {
namespace {

// The aggregate initialiser is positional, so the arguments must follow MailRequest's field order.
// Each view is copied into an owned string.
MailRequest request(std::string_view host, std::string_view port, std::string_view user, std::string_view password,
                    std::string_view fromName, std::string_view fromAddress, std::string_view recipients,
                    std::string_view subject, std::string_view body, std::string_view htmlFile,
                    std::string_view attachment, bool silent) {
  return MailRequest{std::string(host),       std::string(port),       std::string(user),
                     std::string(password),   std::string(fromName),   std::string(fromAddress),
                     std::string(recipients), std::string(subject),    std::string(body),
                     std::string(htmlFile),   std::string(attachment), silent};
}

// One transport for the program's life: a run's mails share what its first mail learnt.
const MailTransport& programsTransport() {
  // A function-local static is built once, on first call, with thread-safe initialisation, and is
  // shared by all three posliemail forms.
  static const MailTransport programs{};
  return programs;
}

}  // namespace

// This form gives the caller no report, so it passes a local one that is dropped on return.
// Refused recipients still reach result through the form below.
void posliemail(std::string_view host, std::string_view port, std::string_view user, std::string_view password,
                std::string_view fromName, std::string_view fromAddress, std::string_view recipients,
                std::string_view subject, std::string_view body, std::string_view htmlFile,
                std::string_view attachment, bool silent, std::string& result) {
  MailReport report;
  posliemail(host, port, user, password, fromName, fromAddress, recipients, subject, body, htmlFile, attachment, silent,
             result, report);
}

void posliemail(std::string_view host, std::string_view port, std::string_view user, std::string_view password,
                std::string_view fromName, std::string_view fromAddress, std::string_view recipients,
                std::string_view subject, std::string_view body, std::string_view htmlFile,
                std::string_view attachment, bool silent, std::string& result, MailReport& report) {
  // Cleared before the call, so result never keeps an earlier call's text even if the assignment
  // below does not happen.
  result.clear();
  result = sendMail(request(host, port, user, password, fromName, fromAddress, recipients, subject, body, htmlFile,
                            attachment, silent),
                    programsTransport(), &report);
  // This form has only its result text to tell that some recipients went without.
  if (result.empty() && !report.refused.empty()) {
    // Reached only when sendMail returned no text but the report lists refused recipients. Their
    // text becomes the result, so this form's callers see them.
    result = refusedRecipientsText(report.refused);
    // Shown only when silent is false; a silent caller finds the text in result alone.
    if (!silent) showMailError(result, kMailErrorCaption);
  }
}

// The caller's SmtpSession is passed through so consecutive calls can share a connection. Unlike
// the form above, refused recipients stay in report only, and result is left as sendMail returned
// it.
void posliemail(std::string_view host, std::string_view port, std::string_view user, std::string_view password,
                std::string_view fromName, std::string_view fromAddress, std::string_view recipients,
                std::string_view subject, std::string_view body, std::string_view htmlFile,
                std::string_view attachment, bool silent, std::string& result, MailReport& report,
                SmtpSession& session) {
  result.clear();
  result = sendMail(request(host, port, user, password, fromName, fromAddress, recipients, subject, body, htmlFile,
                            attachment, silent),
                    programsTransport(), &report, &session);
}

}  // namespace dorvik
