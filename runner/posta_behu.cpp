// PostaBehu and chybanastaveniposty.
#include "runner/posta_behu.h"

#include "core/mail/sendmailunit.h"
#include "core/mail/smtp_ports.h"

namespace dorvik {
namespace {

constexpr std::string_view kBezPosty = " E-maily se v tomto běhu úlohy neodesílají, zprávy do chatu ano.";

bool prazdny(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string chybanastaveniposty(const Nastaveni& n) {
  const auto klic = [](const char* nazev, const std::string& hodnota) {
    return std::string("Nastavení e-mailu nelze použít: ") + nazev + "=\"" + hodnota + "\"";
  };
  if (prazdny(n.smtpserverle)) return klic("smtpserverle", n.smtpserverle) + " (server SMTP není zadán).";
  try {
    smtpPort(n.smtpportle);
  } catch (const Error& e) {
    return klic("smtpportle", n.smtpportle) + " (" + e.className() + ": " + e.what() + ").";
  }
  return {};
}

std::string PostaBehu::posli(const Nastaveni& n, std::string_view prijemci, std::string_view predmet,
                             std::string_view zprava, const Zapis& zapis) {
  if (!zkontrolovano_) {
    zkontrolovano_ = true;
    if (const std::string chyba = chybanastaveniposty(n); !chyba.empty()) {
      proc_ = chyba + std::string(kBezPosty);
      zapis(proc_);
      vypnuto_ = true;
    }
  }
  if (vypnuto_) return proc_;
  std::string vysledek;
  MailSilence ticho;
  // No HTML file: the message text is no file name.
  posliemail(n.smtpserverle, n.smtpportle, n.smtpjmenole, n.smtpheslole, n.osobale, n.smtpfromle, prijemci, predmet,
             zprava, "", "", true, vysledek, ticho, spojeni_);
  if (ticho.silent) {
    // Every further mail would wait as long again: the service waits for this run.
    proc_ = ticho.description + "." + std::string(kBezPosty);
    zapis(proc_);
    vypnuto_ = true;
    return proc_;
  }
  if (!vysledek.empty()) zapis(vysledek);
  return vysledek;
}

}  // namespace dorvik
