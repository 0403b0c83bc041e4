// Test support: the settings of the test shop: the stand-in's "vorlak" database as sa, chat as
// "recepce", mail from servis@servis-vorlak.example over the SMTP peer's implicit-TLS port.
#pragma once
#include <string>

#include "core/nastaveni.h"
#include "tests/support/standin_server.h"

namespace dorvik::test {

// Without an SMTP login; callers that test AUTH set smtpjmenole and smtpheslole.
inline Nastaveni shopSettings(const StandinServer& server, int smtpTlsPort) {
  Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.jmenole = "sa";
  n.heslole = "Heslo1";
  n.chatusercb = "recepce";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = std::to_string(smtpTlsPort);
  n.smtpfromle = "servis@servis-vorlak.example";
  n.osobale = "Servis Vorlák";
  return n;
}

}  // namespace dorvik::test
