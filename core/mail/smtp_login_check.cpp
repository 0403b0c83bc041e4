// checkLogin: AUTH LOGIN by hand over a connection libcurl made, then QUIT.
#include "core/mail/smtp_login_check.h"

#include <cctype>
#include <chrono>
#include <memory>
#include <string>

#include "core/mail/base64.h"
#include "core/mail/smtp_handle.h"

namespace dorvik {
namespace {

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct Reply {
  int code = 0;  // 0: none came (see Conversation::error)
};

// Commands and replies over the connection of a CONNECT_ONLY handle, each
// reply awaited for at most the reply time-out. Every line goes through the
// trace, which keeps verbs and replies, never the credentials.
class Conversation {
 public:
  Conversation(CURL* easy, SmtpTrace& trace, std::chrono::milliseconds limit)
      : easy_(easy), trace_(trace), limit_(limit), waiter_(curl_multi_init()) {
    curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket_);
  }

  // Sends one command line (CR LF added) and returns the server's reply.
  Reply ask(const std::string& line, const char* verb) {
    verb_ = verb;
    if (!send(line + "\r\n")) return {};
    return reply();
  }

  // The same with another limit for the reply.
  Reply ask(const std::string& line, const char* verb, std::chrono::milliseconds limit) {
    const auto usual = limit_;
    limit_ = limit;
    const Reply r = ask(line, verb);
    limit_ = usual;
    return r;
  }

  const std::string& error() const { return error_; }
  CURLcode errorCode() const { return errorCode_; }

 private:
  bool fail(CURLcode code, std::string why) {
    errorCode_ = code;
    error_ = std::move(why);
    return false;
  }

  // Waits until the socket is ready or the deadline has passed.
  bool wait(short events, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waiter_ || socket_ == CURL_SOCKET_BAD) return false;
    curl_waitfd fd{socket_, events, 0};
    int ready = 0;
    return curl_multi_wait(waiter_.get(), &fd, 1, static_cast<int>(left.count()), &ready) == CURLM_OK;
  }

  bool send(const std::string& data) {
    trace_.clientSent(data);
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    std::size_t done = 0;
    while (done < data.size()) {
      std::size_t n = 0;
      const CURLcode rc = curl_easy_send(easy_, data.data() + done, data.size() - done, &n);
      if (rc == CURLE_AGAIN) {
        if (std::chrono::steady_clock::now() >= deadline || !wait(CURL_WAIT_POLLOUT, deadline))
          return fail(CURLE_OPERATION_TIMEDOUT, "Timed out sending " + verb_);
        continue;
      }
      if (rc != CURLE_OK) return fail(rc, std::string("Sending ") + verb_ + " failed: " + curl_easy_strerror(rc));
      done += n;
    }
    return true;
  }

  // Reads until the last line of a reply ("ddd " or "ddd" alone) is complete.
  Reply reply() {
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    for (;;) {
      for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                            std::isdigit(static_cast<unsigned char>(line[1])) &&
                            std::isdigit(static_cast<unsigned char>(line[2]));
        if (digits && (line.size() == 3 || line[3] == ' ')) return Reply{std::stoi(line.substr(0, 3))};
      }
      char buffer[1024];
      std::size_t n = 0;
      const CURLcode rc = curl_easy_recv(easy_, buffer, sizeof buffer, &n);
      if (rc == CURLE_AGAIN) {
        if (std::chrono::steady_clock::now() >= deadline || !wait(CURL_WAIT_POLLIN, deadline)) {
          fail(CURLE_OPERATION_TIMEDOUT,
               "Timed out: no reply to " + verb_ + " within " + std::to_string(limit_.count()) + " ms");
          return {};
        }
        continue;
      }
      if (rc != CURLE_OK) {
        fail(rc, std::string("Reading the reply to ") + verb_ + " failed: " + curl_easy_strerror(rc));
        return {};
      }
      if (n == 0) {
        fail(CURLE_RECV_ERROR, "The server closed the connection after " + verb_);
        return {};
      }
      trace_.serverSent({buffer, n});
      pending_.append(buffer, n);
    }
  }

  CURL* easy_;
  SmtpTrace& trace_;
  std::chrono::milliseconds limit_;
  std::unique_ptr<CURLM, MultiDeleter> waiter_;  // only waits on our socket; holds no transfer
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::string verb_, pending_, error_;
  CURLcode errorCode_ = CURLE_OK;
};

LoginCheck::Result authLogin(Conversation& talk, const Login& login, AttemptOutcome& outcome) {
  Reply r = talk.ask("AUTH LOGIN", "AUTH");
  if (r.code == 334) r = talk.ask(base64(login.user), "AUTH");
  if (r.code == 334) r = talk.ask(base64(login.password), "AUTH");
  if (r.code >= 200 && r.code < 300) return LoginCheck::Result::Accepted;
  if (r.code != 0) {
    outcome.code = CURLE_LOGIN_DENIED;
    outcome.error = "Login denied";  // the trace holds the server's words
    return LoginCheck::Result::Refused;
  }
  outcome.code = talk.errorCode();
  outcome.error = talk.error();
  return LoginCheck::Result::Failed;
}

}  // namespace

LoginCheck checkLogin(const SmtpEndpoint& endpoint, const Login& login, const MailTimeouts& timeouts) {
  LoginCheck check;
  AttemptOutcome& outcome = check.outcome;
  SmtpHandle handle(endpoint, timeouts, outcome.trace);
  if (!handle.setupError().empty()) {
    outcome.code = CURLE_URL_MALFORMAT;
    outcome.error = handle.setupError();
    return check;
  }
  // libcurl connects, reads the greeting and sends EHLO (no AUTH: it has no
  // login), then leaves the connection to us and will not QUIT it itself.
  handle.set(CURLOPT_CONNECT_ONLY, 1L);
  outcome.code = handle.perform(outcome.error);
  if (!outcome.ok()) return check;

  Conversation talk(handle.get(), outcome.trace, timeouts.reply);
  check.result = outcome.trace.loginOffered() ? authLogin(talk, login, outcome) : LoginCheck::Result::NotOffered;
  // Its answer changes nothing, so it is not waited for long.
  if (check.result != LoginCheck::Result::Failed) talk.ask("QUIT", "QUIT", timeouts.quit);
  handle.close();
  return check;
}

}  // namespace dorvik
