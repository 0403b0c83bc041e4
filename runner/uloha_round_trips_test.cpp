// The built runner's traffic with the database, read off the wire: each user looked up once per run, each
// repeated statement prepared once and then executed by its handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/shop_settings.h"
#include "tests/support/standin_server.h"
#include "tests/support/tds_request_log.h"

namespace dorvik {
namespace {

// Plain TDS, so that the request log can read it.
test::StandinServer::Options serverOptions() {
  test::StandinServer::Options o;
  o.clock = test::kHostDatabaseClock;
  o.arguments = {"--encrypt", "off"};
  return o;
}

// The host database with its two due orders; the runner reaches the server through the request log.
class UlohaRoundTrips : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
    setup_.addProgram("uloha");
    Nastaveni n = test::shopSettings(server_, peer_.tlsPort());
    n.serverportle = log_.serverPort();
    setup_.writeSettings(n);
  }

  void insertTask(const std::string& uzivatele) {
    db::Statement q(con_);
    q.setSql("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,aktivni) values "
             "('zakazka',N'Zakázka <cislozakazky>',:puzivatele,'',1,1,7,1)");
    q.setText("puzivatele", uzivatele);
    q.execute();
  }

  // The requests of one run whose statement contains `text`.
  static std::vector<test::TdsRequest> running(const std::vector<test::TdsRequest>& requests, const std::string& text) {
    std::vector<test::TdsRequest> out;
    for (const auto& r : requests) {
      if (r.sql.find(text) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  test::StandinServer server_{serverOptions()};
  test::TdsRequestLog log_{server_.port()};
  test::SmtpPeer peer_;
  db::Connection con_;
  testing::SetupFolder setup_;
};

TEST_F(UlohaRoundTrips, Dump) {
  insertTask("novak;svobodova;neexistuje;");
  log_.clear();
  const auto r = setup_.run("uloha", {"1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& q : log_.requests()) {
    std::string values;
    for (const auto& v : q.values) values += "[" + v + "]";
    std::printf("%d %s h=%lld sent=%d %s %s\n", static_cast<int>(q.kind), q.procedure.c_str(), q.handle, q.textSent,
                q.sql.substr(0, 70).c_str(), values.c_str());
  }
}

}  // namespace
}  // namespace dorvik
