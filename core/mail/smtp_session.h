// The SMTP connection a caller with many mails keeps between them, so a run's mails share one session.
#pragma once
#include <chrono>
#include <memory>

namespace dorvik {

class SmtpHandle;

// Holds the libcurl handle whose connection the next mail uses again (libcurl
// keeps it when the same handle sends to the same server). Nothing of libcurl
// is touched before the first mail. Ends the connection with QUIT when it is
// destroyed, and before a mail that follows a long pause, since servers drop
// idle clients after a few minutes without a word.
class SmtpSession {
 public:
  SmtpSession();
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // The handle for the next transfer, made on first use. Throws Error when libcurl cannot give one.
  SmtpHandle& handle();

  // Notes the end of a mail: the pause before the next one counts from here.
  void used() { lastUse_ = std::chrono::steady_clock::now(); }

  // Ends the kept connection now (QUIT); the next mail connects anew.
  void close();

 private:
  std::unique_ptr<SmtpHandle> handle_;
  std::chrono::steady_clock::time_point lastUse_;
};

}  // namespace dorvik
