// PostaBehu and chybanastaveniposty.
#include "runner/posta_behu.h"

#include "core/mail/sendmailunit.h"
#include "core/mail/smtp_ports.h"

namespace dorvik {
namespace {

// Appended after the reason in each text that turns mail off for the run; its leading space
// separates it from that reason.
constexpr std::string_view kBezPosty = " E-maily se v tomto běhu úlohy neodesílají, zprávy do chatu ano.";

// Also true for an empty text, because find_first_not_of then returns npos, so a server name of
// only blanks counts as not given.
bool prazdny(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

// The server is checked before the port, so when both are bad only smtpserverle is named.
std::string chybanastaveniposty(const Nastaveni& n) {
  const auto klic = [](const char* nazev, const std::string& hodnota) {
    return std::string("Nastavení e-mailu nelze použít: ") + nazev + "=\"" + hodnota + "\"";
  };
  if (prazdny(n.smtpserverle)) return klic("smtpserverle", n.smtpserverle) + " (server SMTP není zadán).";
  try {
    // Called only for its throw; the port it returns is discarded.
    smtpPort(n.smtpportle);
  } catch (const Error& e) {
    return klic("smtpportle", n.smtpportle) + " (" + e.className() + ": " + e.what() + ").";
  }
  return {};
}

OdeslanyEmail PostaBehu::posli(const Nastaveni& n, std::string_view prijemci, std::string_view predmet,
                               std::string_view zprava, const Zapis& zapis) {
  // Only the first mail checks the settings, so a bad setting is logged once per PostaBehu however
  // many mails follow.
  if (!zkontrolovano_) {
    zkontrolovano_ = true;
    if (const std::string chyba = chybanastaveniposty(n); !chyba.empty()) {
      proc_ = chyba + std::string(kBezPosty);
      zapis(proc_);
      vypnuto_ = true;
    }
  }
  OdeslanyEmail odeslany;
  // After mail is turned off, each later mail returns the stored reason without logging it again.
  if (vypnuto_) {
    odeslany.chyba = proc_;
    return odeslany;
  }
  MailReport zprava_o_odeslani;
  // No HTML file: the message text is no file name.
  posliemail(n.smtpserverle, n.smtpportle, n.smtpjmenole, n.smtpheslole, n.osobale, n.smtpfromle, prijemci, predmet,
             zprava, "", "", true, odeslany.chyba, zprava_o_odeslani, spojeni_);
  // Checked before chyba, so a server that fell silent turns mail off for the run instead of being
  // logged as one mail's failure.
  if (zprava_o_odeslani.silence.silent) {
    // Every further mail would wait as long again: the service waits for this run.
    proc_ = zprava_o_odeslani.silence.description + "." + std::string(kBezPosty);
    zapis(proc_);
    vypnuto_ = true;
    odeslany.chyba = proc_;
    return odeslany;
  }
  if (!odeslany.chyba.empty()) {
    zapis(odeslany.chyba);
    return odeslany;
  }
  // Reached only when posliemail left chyba empty.
  for (const auto& adresa : zprava_o_odeslani.delivered) odeslany.komu += adresa + ";";
  if (!zprava_o_odeslani.refused.empty()) {
    for (const auto& odmitnuty : zprava_o_odeslani.refused) odeslany.odmitnuti += odmitnuty.address + ";";
    odeslany.proc = refusedRecipientsText(zprava_o_odeslani.refused);
    zapis(odeslany.proc);
  }
  return odeslany;
}

}  // namespace dorvik
