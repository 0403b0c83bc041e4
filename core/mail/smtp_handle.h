// A libcurl handle set up for one SMTP server: its address, TLS 1.2 or plain, time-outs and the protocol trace.
#pragma once
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/mail/curl_handles.h"
#include "core/mail/smtp_attempt.h"
#include "core/mail/smtp_trace.h"
#include "platform/error.h"

namespace dorvik {

class SmtpHandle {
 public:
  // A handle with no transfer set up yet. Throws Error when libcurl cannot give one.
  SmtpHandle();
  // A handle set up for one transfer, as prepare() does.
  SmtpHandle(const SmtpEndpoint& endpoint, const MailTimeouts& timeouts, SmtpTrace& trace);
  SmtpHandle(const SmtpHandle&) = delete;
  SmtpHandle& operator=(const SmtpHandle&) = delete;
  ~SmtpHandle();

  // Everything but the transfer's own settings (login, envelope, message),
  // for a transfer traced into `trace`. A connection libcurl kept from an
  // earlier transfer of this handle to the same server is used again. Throws
  // Error when libcurl refuses a setting; a host or port that makes no URL
  // leaves setupError() non-empty instead.
  void prepare(const SmtpEndpoint& endpoint, const MailTimeouts& timeouts, SmtpTrace& trace);

  CURL* get() const { return easy_.get(); }
  const std::string& setupError() const { return setupError_; }

  // Runs the transfer; on failure `error` gets libcurl's text, or which reply
  // did not come in time.
  CURLcode perform(std::string& error);

  // Whether the last transfer ran over a connection kept from an earlier one.
  bool reusedConnection() const;

  // Forgets the transfer's settings and its trace (the caller may free the
  // message, lists and trace then); the connection stays for the next transfer.
  void finish();

  // Ends the connection libcurl keeps after a transfer, with QUIT whose answer
  // is waited for the QUIT time-out at most, and frees the handle.
  void close();

  // Sets an option; throws Error when libcurl refuses it.
  template <typename T>
  void set(CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy_.get(), option, value);
    if (rc != CURLE_OK) throw Error(std::string("libcurl refused a mail setting: ") + curl_easy_strerror(rc));
  }

  // Which reply the exchange waits for, and how long it may.
  struct ReplyWatch {
    const SmtpTrace* trace = nullptr;
    long long limitMs = 0;      // a reply to a command
    long long dataLimitMs = 0;  // after DATA: without a byte going out or a reply coming
    long long quitLimitMs = 0;  // the answer to QUIT
    CURL* easy = nullptr;       // set for implicit TLS: the handshake is watched too
    long long handshakeLimitMs = 0;
    std::optional<std::chrono::steady_clock::time_point> tcpConnected;
    long long uploaded = -1;    // bytes of the message gone out, when last seen
    std::chrono::steady_clock::time_point lastUpload;
    std::string expired;  // why the exchange was cut, once it was
  };

 private:
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> url_;
  // After a time-out: the connection libcurl kept is ended without QUIT. A
  // server that stopped answering would not answer it either, and in a
  // message it has not confirmed QUIT would be read as part of it.
  void dropKeptConnection();

  std::string setupError_;
  long quitSeconds_ = 5;
  // Declared before the handle: its clean-up (QUIT) may still write an error here and ask the watch.
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
  ReplyWatch watch_;
  CurlEasy easy_;
};

}  // namespace dorvik
