// SmtpSession: one kept libcurl handle, quit after a long pause and at the end.
#include "core/mail/smtp_session.h"

#include "core/mail/smtp_handle.h"

namespace dorvik {
namespace {

// Well below the five minutes RFC 5321 gives a server to wait for the next
// command, and below libcurl's own limit for reusing an idle connection,
// which would drop it without QUIT.
constexpr std::chrono::seconds kIdleLimit{60};

}  // namespace

SmtpSession::SmtpSession() = default;
SmtpSession::~SmtpSession() = default;

SmtpHandle& SmtpSession::handle() {
  if (handle_ && std::chrono::steady_clock::now() - lastUse_ > kIdleLimit) close();
  if (!handle_) handle_ = std::make_unique<SmtpHandle>();
  return *handle_;
}

void SmtpSession::close() { handle_.reset(); }

}  // namespace dorvik
