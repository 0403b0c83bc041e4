// Benchmark, not a test: posliemail beside plain libcurl code, both in this process (no process start on
// either side), over plain SMTP and implicit TLS, with one connection for all mails and with one per mail.
//
//   posliemail_bench [runs [mails per run [side]]]   (default 7 runs of 40 mails per side; with a side,
//                                                      only the sides whose name contains it)
//
// Per run every side sends the same number of mails to the SMTP peer, in an order that turns each run, and
// the figures are the time per mail over the runs (min / median / max). posliemail builds each message
// (MIME, quoted-printable, headers) and keeps to the mail rules (implicit TLS first, the plain fallback);
// the libcurl side uploads the bytes of a message posliemail built, with nothing else around it. Its
// calls go through the same on-demand libcurl as posliemail's.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/mail/send_mail.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/mail/smtp_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Upload {
  const std::string* bytes;
  std::size_t offset = 0;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* userp) {
  auto* u = static_cast<Upload*>(userp);
  const std::size_t n = std::min(size * count, u->bytes->size() - u->offset);
  std::memcpy(buffer, u->bytes->data() + u->offset, n);
  u->offset += n;
  return n;
}

// Plain libcurl: the same bytes to one recipient; with `kept`, the handle (and its connection) is reused.
class LibcurlSender {
 public:
  LibcurlSender(std::string url, bool tls, bool keep) : url_(std::move(url)), tls_(tls), keep_(keep) {}
  ~LibcurlSender() {
    if (kept_ != nullptr) curl_easy_cleanup(kept_);
  }
  bool send(const std::string& bytes) {
    CURL* h = keep_ && kept_ != nullptr ? kept_ : curl_easy_init();
    if (keep_) kept_ = h;
    curl_slist* rcpt = curl_slist_append(nullptr, "jan@firma.cz");
    Upload upload{&bytes};
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, "servis@dorvik.cz");
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &readUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    if (tls_) {
      const long tls12 = CURL_SSLVERSION_TLSv1_2;
      curl_easy_setopt(h, CURLOPT_SSLVERSION, tls12 | (tls12 << 16));
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(rcpt);
    if (!keep_) curl_easy_cleanup(h);
    return rc == CURLE_OK;
  }

 private:
  std::string url_;
  bool tls_, keep_;
  CURL* kept_ = nullptr;
};

struct Figures {
  double min, median, max;
};

Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

struct Side {
  const char* name;
  std::function<bool(int mails)> run;  // sends that many mails; false on a failure
  std::vector<double> msPerMail;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvik;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int mails = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  test::PeerOptions quick;
  quick.brief = true;  // its parse of each message would weigh more than either side's work
  test::SmtpPeer peer(quick);
  MailRequest r;
  r.host = "127.0.0.1";
  r.fromName = "Servis Dorvik";
  r.fromAddress = "servis@dorvik.cz";
  r.recipients = "jan@firma.cz;";
  r.subject = "servis 42";
  r.body = "Zak\xC3\xA1zka 42 je hotov\xC3\xA1.\r\nPl\xC3\xA1novan\xC3\xBD term\xC3\xADn: 11.12.2026";

  // Plain as configured in the field with port 25: TLS on 465 is refused (nothing listens there), then
  // plain on 25, the peer's plain listener. TLS: port 465, the peer's TLS listener.
  const MailTransport plain{{peer.plainPort(), test::closedPort()}, {}};
  const MailTransport tls{{peer.plainPort(), peer.tlsPort()}, {}};
  MailRequest plainRequest = r, tlsRequest = r;
  plainRequest.port = "25";
  tlsRequest.port = "465";
  if (!sendMail(plainRequest, plain).empty()) return std::fprintf(stderr, "posliemail failed\n"), 1;
  std::ifstream in(peer.folder() / "1.eml", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string bytes = content.str();
  const std::string plainUrl = "smtp://127.0.0.1:" + std::to_string(peer.plainPort());
  const std::string tlsUrl = "smtps://127.0.0.1:" + std::to_string(peer.tlsPort());

  const auto posliemail = [](const MailRequest& request, const MailTransport& transport, bool session) {
    return [&request, &transport, session](int n) {
      SmtpSession kept;  // one per run: its connection ends with the run
      for (int i = 0; i < n; ++i)
        if (!sendMail(request, transport, nullptr, session ? &kept : nullptr).empty()) return false;
      return true;
    };
  };
  const auto libcurl = [&bytes](const std::string& url, bool isTls, bool keep) {
    return [&bytes, url, isTls, keep](int n) {
      LibcurlSender sender(url, isTls, keep);
      for (int i = 0; i < n; ++i)
        if (!sender.send(bytes)) return false;
      return true;
    };
  };
  std::vector<Side> sides = {
      {"plain, posliemail, one session", posliemail(plainRequest, plain, true), {}},
      {"plain, libcurl, one handle", libcurl(plainUrl, false, true), {}},
      {"plain, posliemail, connection per mail", posliemail(plainRequest, plain, false), {}},
      {"plain, libcurl, handle per mail", libcurl(plainUrl, false, false), {}},
      {"TLS, posliemail, one session", posliemail(tlsRequest, tls, true), {}},
      {"TLS, libcurl, one handle", libcurl(tlsUrl, true, true), {}},
      {"TLS, posliemail, connection per mail", posliemail(tlsRequest, tls, false), {}},
      {"TLS, libcurl, handle per mail", libcurl(tlsUrl, true, false), {}},
  };

  if (argc > 3) {
    const std::string only = argv[3];
    std::erase_if(sides, [&only](const Side& s) { return std::string(s.name).find(only) == std::string::npos; });
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  for (int run = 0; run < runs; ++run) {
    // Each run starts at another side, so none always runs first or after the same one.
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(k + static_cast<std::size_t>(run)) % sides.size()];
      const auto start = Clock::now();
      if (!side.run(mails)) return std::fprintf(stderr, "%s failed\n", side.name), 1;
      side.msPerMail.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / mails);
    }
  }
  if (getloadavg(load, 3) == 3) std::printf("load average after:  %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  if (peer.messageCount() != 1 + runs * mails * static_cast<int>(sides.size()))
    return std::fprintf(stderr, "messages lost\n"), 1;

  std::printf("%d runs of %d mails per side, ms per mail (min / median / max)\n", runs, mails);
  std::vector<double> medians;
  for (const Side& side : sides) {
    const Figures f = figures(side.msPerMail);
    medians.push_back(f.median);
    std::printf("%-40s %6.3f / %6.3f / %6.3f\n", side.name, f.min, f.median, f.max);
  }
  if (sides.size() < 8) return 0;
  std::printf("medians: posliemail / libcurl, one connection:    plain %.2f, TLS %.2f\n", medians[0] / medians[1],
              medians[4] / medians[5]);
  std::printf("medians: posliemail / libcurl, connection per mail: plain %.2f, TLS %.2f\n", medians[2] / medians[3],
              medians[6] / medians[7]);
  std::printf("medians: posliemail, connection per mail / one session: plain %.2f, TLS %.2f\n",
              medians[2] / medians[0], medians[6] / medians[4]);
  return 0;
}
