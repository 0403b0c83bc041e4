// SmtpHandle: the libcurl settings every SMTP connection of the mail sender shares.
#include "core/mail/smtp_handle.h"

#include <chrono>

namespace dorvik {
namespace {

int traceCallback(CURL*, curl_infotype type, char* data, std::size_t size, void* userp) {
  auto* trace = static_cast<SmtpTrace*>(userp);
  try {
    if (type == CURLINFO_HEADER_IN) trace->serverSent({data, size});
    else if (type == CURLINFO_HEADER_OUT) trace->clientSent({data, size});
  } catch (...) {
    // A trace we cannot keep only costs the detail of the result text.
  }
  return 0;
}

// Watches the replies to the commands after EHLO; libcurl's own reply time-out
// is one value for all replies and is set to the longer one for DATA.
int progressCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* watch = static_cast<SmtpHandle::ReplyWatch*>(userp);
  const auto& waiting = watch->trace->waiting();
  // Before EHLO is answered the connect time-out rules. Once DATA is sent no
  // command waits here (the message goes as data), so libcurl's longer reply
  // time-out covers the answer to DATA, the upload and the final reply.
  if (!waiting || !watch->trace->connected() || waiting->command == "DATA") return 0;
  if (std::chrono::steady_clock::now() - waiting->since <= std::chrono::milliseconds(watch->limitMs)) return 0;
  watch->expired =
      "Timed out: no reply to " + waiting->command + " within " + std::to_string(watch->limitMs) + " ms";
  return 1;
}

// The server as a URL; empty, or why the host or port cannot be one.
std::string setUrl(CURLU* url, const SmtpEndpoint& endpoint) {
  // A bare IPv6 address needs its brackets in a URL.
  const std::string host = endpoint.host.find(':') != std::string::npos && endpoint.host.front() != '['
                               ? "[" + endpoint.host + "]"
                               : endpoint.host;
  const std::string port = std::to_string(endpoint.port);
  if (curl_url_set(url, CURLUPART_SCHEME, endpoint.implicitTls ? "smtps" : "smtp", 0) != CURLUE_OK)
    return "Cannot build the SMTP address";
  if (host.empty() || curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
    return "Invalid SMTP server name '" + endpoint.host + "'";
  if (curl_url_set(url, CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK) return "Invalid SMTP port " + port;
  return {};
}

}  // namespace

SmtpHandle::SmtpHandle() : easy_(newCurlEasy()) {}

SmtpHandle::SmtpHandle(const SmtpEndpoint& endpoint, const MailTimeouts& timeouts, SmtpTrace& trace) : SmtpHandle() {
  prepare(endpoint, timeouts, trace);
}

void SmtpHandle::prepare(const SmtpEndpoint& endpoint, const MailTimeouts& timeouts, SmtpTrace& trace) {
  // Every transfer starts from libcurl's defaults; the handle's live connections stay.
  curl_easy_reset(easy_.get());
  errorBuffer_[0] = '\0';
  watch_ = ReplyWatch{&trace, static_cast<long long>(timeouts.reply.count()), {}};
  quitReplySeconds_ = static_cast<long>((timeouts.reply.count() + 999) / 1000);
  url_.reset(curl_url());
  if (!url_) throw Error("Cannot build the SMTP address: out of memory");
  setupError_ = setUrl(url_.get(), endpoint);
  if (!setupError_.empty()) return;

  set(CURLOPT_CURLU, url_.get());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROXY, "");  // no proxy from the environment: the add-on reads no environment variables
  set(CURLOPT_ERRORBUFFER, errorBuffer_.data());
  set(CURLOPT_VERBOSE, 1L);  // the trace goes to traceCallback only
  set(CURLOPT_DEBUGFUNCTION, &traceCallback);
  set(CURLOPT_DEBUGDATA, &trace);

  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.dataReply.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.whole.count()));
  set(CURLOPT_XFERINFOFUNCTION, &progressCallback);
  set(CURLOPT_XFERINFODATA, &watch_);
  set(CURLOPT_NOPROGRESS, 0L);

  set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));  // never STARTTLS
  if (endpoint.implicitTls) {
    // Minimum and maximum TLS 1.2; the maximum sits in the upper 16 bits, as
    // CURL_SSLVERSION_MAX_TLSv1_2 would put it (that macro trips -Wconversion).
    const long tls12 = CURL_SSLVERSION_TLSv1_2;
    set(CURLOPT_SSLVERSION, tls12 | (tls12 << 16));
    // The mail rules configure no certificate verification.
    set(CURLOPT_SSL_VERIFYPEER, 0L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
  }
}

SmtpHandle::~SmtpHandle() = default;

bool SmtpHandle::reusedConnection() const {
  long made = 0;
  return curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made == 0;
}

void SmtpHandle::finish() {
  curl_easy_reset(easy_.get());
  url_.reset();
  // What a QUIT at close may wait for: without it libcurl's default of two minutes would hold the caller.
  curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, quitReplySeconds_);
}

CURLcode SmtpHandle::perform(std::string& error) {
  CURLcode code = curl_easy_perform(easy_.get());
  if (code == CURLE_ABORTED_BY_CALLBACK && !watch_.expired.empty()) {
    code = CURLE_OPERATION_TIMEDOUT;
    error = watch_.expired;
  } else if (code != CURLE_OK) {
    error = errorBuffer_[0] ? errorBuffer_.data() : curl_easy_strerror(code);
  }
  return code;
}

}  // namespace dorvik
