// A test fixture: a program folder whose settings point at a stand-in that holds the host fixture.
#pragma once
#include <string>
#include <utility>

#include "core/db/connection.h"
#include "core/nastaveni.h"
#include "setup/tests/window_fixture.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace dorvik::setup::test {

class DilnaNaStandinu : public Okno {
 public:
  // `seed`: whether the stand-in gets the host fixture; `chatuser`: the settings' chat sender.
  explicit DilnaNaStandinu(bool seed = true, std::string chatuser = {}) : chatuser_(std::move(chatuser)) {
    if (seed) dorvik::test::seedHostDatabase(server, "vorlak");
    zapisnastaveni(nastaveni());
  }
  // The settings written into the program folder.
  Nastaveni nastaveni() const {
    Nastaveni n;
    n.serverportle = server.serverPort();
    n.jmenole = "sa";
    n.heslole = "Heslo1";
    n.databazecb = "vorlak";
    n.chatusercb = chatuser_;
    return n;
  }
  // The test's own connection to the shop's database.
  db::Connection& pripojeni() {
    if (!con_.isOpen()) con_.open(server.connectionString("vorlak"), 10);
    return con_;
  }

  dorvik::test::StandinServer server;

 private:
  std::string chatuser_;
  db::Connection con_;
};

}  // namespace dorvik::setup::test
