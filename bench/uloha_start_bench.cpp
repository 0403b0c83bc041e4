// Benchmark: a cold start of the runner with nothing due, beside unixODBC's isql sending the same statements
// to the same stand-in, in alternating pairs of separate processes.
//
//   uloha_start_bench [pairs [runner]]   (default 25 pairs of this build's uloha; another build's runner,
//                                         e.g. an older one, is copied into the setup folder in its place)
//
// The runner's run with nothing due: it reads its settings, connects (FreeTDS, TDS 7.4, UTF-8, encryption
// when offered), asks the test query, reads its task row and selects the due orders, of which there are none.
// isql gets the same connection settings through a DSN in a temporary ODBCINI and the same three statements.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/testcon.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double wallMs = -1;  // negative: the program failed
  double cpuMs = 0;    // user and system time of the process
};

// Runs a program to its end (standard input from `input`, output discarded).
Run run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input) {
  const dorvik::bench::ChildRun child = dorvik::bench::runChild(args, env, input, "/dev/null");
  Run result;
  if (child.exitCode == 0) result.wallMs = child.seconds * 1e3;
  result.cpuMs = child.cpuSeconds * 1e3;
  return result;
}

struct Figures {
  double min, median, max;
};

Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;

  dorvik::test::StandinServer server;
  dorvik::test::seedHostDatabase(server, "vorlak");
  {
    dorvik::db::Connection con;
    con.open(server.connectionString("vorlak"), 10);
    dorvik::aktualizujdb(con);
    dorvik::prikaz(con, "delete from opravy");  // nothing due
    dorvik::prikaz(con, "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,aktivni) values "
                        "('zakazka',N'Zakázka <cislozakazky>','novak;','',1,1,7,1)");
  }
  dorvik::testing::SetupFolder setup;
  setup.addProgram("uloha");
  if (argc > 2) fs::copy_file(argv[2], setup / "uloha", fs::copy_options::overwrite_existing);
  dorvik::Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.heslole = server.options().password;
  n.chatusercb = "recepce";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = "25";
  n.smtpfromle = "servis@servis-vorlak.example";
  setup.writeSettings(n);

  // isql's DSN: the connection settings testcon gives FreeTDS; its statements: what the runner sends.
  const fs::path ini = setup / "odbc.ini";
  std::ofstream(ini) << "[dorvikstart]\nDriver=FreeTDS\nServer=" << server.host() << "\nPort=" << server.port()
                     << "\nTDS_Version=7.4\nClientCharset=UTF-8\nEncryption=request\nDatabase=vorlak\n";
  const fs::path statements = setup / "statements.sql";
  std::ofstream(statements) << dorvik::kTestovaciDotaz << "\n"
                            << "select * from ulohy where id=1\n"
                            << "select * from opravy where vysledek='' and predatumzhotoveni-getdate()<7\n";

  // isql needs a HOME (unixODBC's isql crashes without one); the runner reads none.
  const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + setup.path(),
                                        "ODBCINI=" + ini.string()};
  const std::vector<std::string> runner = {setup / "uloha", "1"};
  const std::vector<std::string> isql = {"/usr/bin/isql", "-b", "dorvikstart", n.jmenole, n.heslole};

  // One of each first: the files and the server's caches are warm for both sides alike.
  if (run(runner, env, "/dev/null").wallMs < 0) {
    std::fprintf(stderr, "the runner failed; run log:\n%s\n", setup.runLog().c_str());
    return 1;
  }
  if (run(isql, env, statements).wallMs < 0) {
    std::fprintf(stderr, "isql failed: %s -v dorvikstart with ODBCINI=%s\n", isql[0].c_str(), ini.c_str());
    return 1;
  }
  if (!setup.runLog().empty()) {
    std::fprintf(stderr, "the runner logged something:\n%s\n", setup.runLog().c_str());
    return 1;
  }

  printLoad("before");
  std::vector<double> runnerMs, isqlMs, ratios, runnerCpu, isqlCpu;
  for (int i = 0; i < pairs; ++i) {
    Run r, q;
    // Alternating order, so neither side always runs right after the other.
    if (i % 2 == 0) {
      r = run(runner, env, "/dev/null");
      q = run(isql, env, statements);
    } else {
      q = run(isql, env, statements);
      r = run(runner, env, "/dev/null");
    }
    if (r.wallMs < 0 || q.wallMs < 0) return std::fprintf(stderr, "pair %d failed\n", i + 1), 1;
    runnerMs.push_back(r.wallMs);
    isqlMs.push_back(q.wallMs);
    ratios.push_back(r.wallMs / q.wallMs);
    runnerCpu.push_back(r.cpuMs);
    isqlCpu.push_back(q.cpuMs);
  }
  printLoad("after");

  const Figures u = figures(runnerMs), s = figures(isqlMs), p = figures(ratios);
  std::printf("cold start with nothing due, %d alternating pairs of separate processes (ms: min / median / max)\n",
              pairs);
  std::printf("uloha: %7.2f / %7.2f / %7.2f\n", u.min, u.median, u.max);
  std::printf("isql:  %7.2f / %7.2f / %7.2f\n", s.min, s.median, s.max);
  std::printf("uloha / isql per pair: %.2f / %.2f / %.2f\n", p.min, p.median, p.max);
  const Figures uc = figures(runnerCpu), sc = figures(isqlCpu);
  std::printf("CPU time of the process (ms): uloha %.1f / %.1f / %.1f, isql %.1f / %.1f / %.1f\n", uc.min, uc.median,
              uc.max, sc.min, sc.median, sc.max);
  std::printf("uloha / isql, medians: %.2f (goal <= 1.20: %s)\n", u.median / s.median,
              u.median <= 1.2 * s.median ? "met" : "missed");
  return 0;
}
