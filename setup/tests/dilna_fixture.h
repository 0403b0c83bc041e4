// A test fixture: a program folder whose settings point at a stand-in that holds the host fixture.
#pragma once
#include <string>

#include "core/db/connection.h"
#include "core/nastaveni.h"
#include "setup/tests/window_fixture.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace dorvik::setup::test {

class DilnaNaStandinu : public Okno {
 public:
  DilnaNaStandinu() {
    dorvik::test::seedHostDatabase(server, "vorlak");
    Nastaveni n;
    n.serverportle = server.serverPort();
    n.jmenole = "sa";
    n.heslole = "Heslo1";
    n.databazecb = "vorlak";
    zapisnastaveni(n);
  }
  // The test's own connection to the shop's database.
  db::Connection& pripojeni() {
    if (!con_.isOpen()) con_.open(server.connectionString("vorlak"), 10);
    return con_;
  }

  dorvik::test::StandinServer server;

 private:
  db::Connection con_;
};

}  // namespace dorvik::setup::test
