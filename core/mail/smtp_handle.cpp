// SmtpHandle: the libcurl settings every SMTP connection of the mail sender shares.
#include "core/mail/smtp_handle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/socket_drop.h"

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

// Whether the TCP connection has stood longer than the handshake limit without TLS on it.
bool handshakeExpired(SmtpHandle::ReplyWatch& watch, std::chrono::steady_clock::time_point now) {
  // libcurl counts a connection once TCP stands (its connect time comes only with TLS).
  long made = 0;
  curl_off_t tls = 0;
  if (curl_easy_getinfo(watch.easy, CURLINFO_NUM_CONNECTS, &made) != CURLE_OK || made == 0) return false;
  if (curl_easy_getinfo(watch.easy, CURLINFO_APPCONNECT_TIME_T, &tls) != CURLE_OK || tls > 0) return false;
  if (!watch.tcpConnected) watch.tcpConnected = now;
  if (now - *watch.tcpConnected <= std::chrono::milliseconds(watch.handshakeLimitMs)) return false;
  watch.expired = "Timed out: no TLS handshake within " + std::to_string(watch.handshakeLimitMs) + " ms";
  return true;
}

// Watches the replies to the commands after EHLO, so that every time-out of
// the exchange is ours: libcurl's own reply time-out would end the connection
// with a QUIT it then waits for, ours drops it. Before EHLO is answered the
// connect time-out rules.
int progressCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<SmtpHandle::ReplyWatch*>(userp);
  const auto now = std::chrono::steady_clock::now();
  if (!watch->trace->connected() && watch->easy != nullptr && handshakeExpired(*watch, now)) return 1;
  const auto& waiting = watch->trace->waiting();
  if (!waiting || !watch->trace->connected()) return 0;
  auto since = waiting->since;
  long long limitMs = watch->limitMs;
  if (waiting->command == "QUIT") {
    limitMs = watch->quitLimitMs;
  } else if (waiting->command == "DATA") {
    // Once DATA is sent the message goes as data and no command is traced: the
    // server's go-ahead, the upload and the final reply share the longer limit,
    // counted from the last byte that went out.
    if (ulnow != watch->uploaded) {
      watch->uploaded = ulnow;
      watch->lastUpload = now;
    }
    if (watch->lastUpload > since) since = watch->lastUpload;
    limitMs = watch->dataLimitMs;
  }
  if (now - since <= std::chrono::milliseconds(limitMs)) return 0;
  watch->expired = "Timed out: no reply to " + waiting->command + " within " + std::to_string(limitMs) + " ms";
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
  watch_ = ReplyWatch{};
  watch_.trace = &trace;
  watch_.limitMs = timeouts.reply.count();
  watch_.dataLimitMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.dataReply).count();
  watch_.quitLimitMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.quit).count();
  quitSeconds_ = static_cast<long>(timeouts.quit.count());
  if (endpoint.implicitTls) {
    watch_.easy = easy_.get();
    watch_.handshakeLimitMs = timeouts.handshake.count();
  }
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
  // Only a backstop behind progressCallback's limits, which come first.
  const auto longest = std::max(std::chrono::duration_cast<std::chrono::seconds>(timeouts.reply), timeouts.dataReply);
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(longest.count()) + 30L);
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

SmtpHandle::~SmtpHandle() { close(); }

void SmtpHandle::close() {
  if (!easy_) return;
  // libcurl quits a kept connection when the handle is freed, waiting for the
  // answer as long as the last transfer allowed any reply (it takes that limit
  // when a transfer starts, not later). A transfer that cannot start, having
  // no URL, sets it to the QUIT limit without touching the connection.
  curl_easy_reset(easy_.get());
  curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, quitSeconds_);
  (void)curl_easy_perform(easy_.get());
  easy_.reset();
}

void SmtpHandle::dropKeptConnection() {
  curl_socket_t socket = CURL_SOCKET_BAD;
  // Only a connection libcurl kept after this transfer is found here.
  if (curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return;
  // libcurl still closes the socket; the QUIT it tries first fails at once.
  platform::shutdownSocket(static_cast<std::uintptr_t>(socket));
}

bool SmtpHandle::reusedConnection() const {
  long made = 0;
  return curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made == 0;
}

void SmtpHandle::finish() {
  curl_easy_reset(easy_.get());
  url_.reset();
  curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
}

CURLcode SmtpHandle::perform(std::string& error) {
  CURLcode code = curl_easy_perform(easy_.get());
  if (code == CURLE_ABORTED_BY_CALLBACK && !watch_.expired.empty()) {
    code = CURLE_OPERATION_TIMEDOUT;
    error = watch_.expired;
  } else if (code != CURLE_OK) {
    error = errorBuffer_[0] ? errorBuffer_.data() : curl_easy_strerror(code);
  }
  if (code == CURLE_OPERATION_TIMEDOUT) dropKeptConnection();
  return code;
}

}  // namespace dorvik
