// Benchmark (not a test): one-row parameterised selects through our ODBC layer against the stand-in,
// plain and over TLS side by side, the stand-in's start, and the same select on SQLite directly.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/db/connection.h"
#include "core/db/statement.h"
#include "tests/support/standin_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;
constexpr int kRuns = 5;
constexpr double kRunSeconds = 1.0;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the select on one connection for the time given; returns the count done.
long selectsOn(dorvik::db::Connection& c, double seconds) {
  dorvik::db::Statement q(c);
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    q.setSql("select userid from users where uzivatel=:puzivatel");
    q.setText("puzivatel", n % 2 ? "Jana" : "Petr");
    q.execute();
    if (!q.next()) throw std::runtime_error("no row");
    ++n;
  }
  return n;
}

long selectsFor(const std::string& connectionString, double seconds) {
  dorvik::db::Connection c;
  c.open(connectionString, 10);
  return selectsOn(c, seconds);
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main() {
  // Starting the stand-in: tests start it hundreds of times.
  std::vector<double> starts;
  for (int i = 0; i < 10; ++i) {
    const auto t = Clock::now();
    dorvik::test::StandinServer s;
    starts.push_back(since(t) * 1e3);
  }
  const Spread st = spread(starts);
  std::printf("stand-in start (to its port line), ms : min %.1f  median %.1f  max %.1f\n", st.min, st.median, st.max);

  dorvik::test::StandinServer server;
  dorvik::test::runScript(server, "vorlak",
                          "create table users (userid int identity(1,1) primary key, uzivatel nvarchar(50), email nvarchar(200))\n"
                          "go\ninsert into users (uzivatel, email) values (N'Jana', N'jana@x.cz'), (N'Petr', N'petr@x.cz')\n");
  const std::string plain = server.connectionString("vorlak") + ";Encryption=off";
  const std::string tls = server.connectionString("vorlak") + ";Encryption=require";

  // Logins: the first encrypted one also makes the self-signed certificate.
  auto loginMs = [](const std::string& cs) {
    const auto t = Clock::now();
    dorvik::db::Connection c;
    c.open(cs, 10);
    return since(t) * 1e3;
  };
  const double firstTls = loginMs(tls);
  std::vector<double> plainLogins, tlsLogins;
  for (int i = 0; i < 20; ++i) {
    plainLogins.push_back(loginMs(plain));
    tlsLogins.push_back(loginMs(tls));
  }
  std::printf("login, ms                  plain: median %.2f   TLS: median %.2f (first, making the certificate: %.2f)\n",
              spread(plainLogins).median, spread(tlsLogins).median, firstTls);

  // One connection each, runs taken in turn so that both see the same machine load.
  dorvik::db::Connection plainConnection, tlsConnection;
  plainConnection.open(plain, 10);
  tlsConnection.open(tls, 10);
  std::vector<double> plainRates, tlsRates;
  for (int i = 0; i < kRuns; ++i) {
    plainRates.push_back(static_cast<double>(selectsOn(plainConnection, kRunSeconds)) / kRunSeconds);
    tlsRates.push_back(static_cast<double>(selectsOn(tlsConnection, kRunSeconds)) / kRunSeconds);
  }
  const Spread p = spread(plainRates), e = spread(tlsRates);
  std::printf("one-row parameterised select, 1 connection, %d runs of %.0f s, selects/s:\n", kRuns, kRunSeconds);
  std::printf("                 min      median   max      round trip (median)\n");
  std::printf("  plain      %8.0f  %8.0f  %8.0f  %6.1f us\n", p.min, p.median, p.max, 1e6 / p.median);
  std::printf("  TLS        %8.0f  %8.0f  %8.0f  %6.1f us\n", e.min, e.median, e.max, 1e6 / e.median);

  std::atomic<long> total{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { total += selectsFor(plain, kSeconds); });
  for (auto& t : threads) t.join();
  std::printf("stand-in, 4 plain connections: %8.0f selects/s\n", static_cast<double>(total.load()) / kSeconds);

  // The same select straight on a SQLite copy of the table.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table users (userid int primary key, uzivatel text, email text);"
                   "insert into users values (1,'Jana','jana@x.cz'),(2,'Petr','petr@x.cz')",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "select userid from users where uzivatel=?1", -1, &s, nullptr);
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end) {
    sqlite3_bind_text(s, 1, n % 2 ? "Jana" : "Petr", -1, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_ROW) return 1;
    sqlite3_reset(s);
    ++n;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  std::printf("SQLite directly              : %8.0f selects/s, %.2f us each\n", static_cast<double>(n) / kSeconds, kSeconds * 1e6 / static_cast<double>(n));
  return 0;
}
