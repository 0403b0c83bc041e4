// The mail of one run: the mail settings checked before the first mail, and a server that fell silent not tried again.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/mail/smtp_session.h"
#include "core/nastaveni.h"

namespace dorvik {

// What became of one mail of a run.
struct OdeslanyEmail {
  // Why it did not go out (the logged text; for later mails of a run without
  // mail, the reason logged once); empty when it went out.
  std::string chyba;
  std::string komu;       // when it went out: the addresses that got it, each followed by ";"
  std::string odmitnuti;  // the addresses the server refused while it took the mail for the others, each followed by ";"
  std::string proc;       // why they went without (the logged text); empty when none did
};

class PostaBehu {
 public:
  using Zapis = std::function<void(std::string_view)>;

  // Sends one mail as posliemail does; every failure becomes one `zapis` line.
  // Settings that cannot work (no server, a port that is no port) are
  // reported once, naming the key and its value, and this run sends no mail;
  // so is a server that did not answer in time, with where and how long it
  // was waited for. The chat goes on either way. Recipients the server
  // refused while it took the mail for the others make one line naming them.
  // The run's mails share one SMTP connection, ended with QUIT when the run ends.
  OdeslanyEmail posli(const Nastaveni& n, std::string_view prijemci, std::string_view predmet, std::string_view zprava,
                      const Zapis& zapis);

 private:
  bool zkontrolovano_ = false;
  bool vypnuto_ = false;
  std::string proc_;  // why this run sends no more mail
  SmtpSession spojeni_;
};

// Why the mail settings cannot work, naming the key and its value; empty when they can.
std::string chybanastaveniposty(const Nastaveni& n);

}  // namespace dorvik
