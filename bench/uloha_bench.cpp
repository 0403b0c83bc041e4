// Benchmark: the runner beside a naive run of the same reminders (bench/naive_uloha.cpp: the ODBC C API and
// libcurl, no code of the project), each its own process started the same way, over 100, 1,000 and 10,000
// due orders × 5 recipients with mail and chat: wall time, CPU time and peak resident memory of paired runs
// in alternating order, min/median/max, and whether the goals hold. Given the Windows build (or when the
// build was configured with one), also uloha.exe under Wine once over 1,000 orders.
//
//   uloha_bench [<orders>x<pairs>[mail|chat]]... [<Windows build folder>]   (default: 100x5 1000x3 10000x3)
//
// A size with "mail" or "chat" after it runs a task with only that delivery, to see where time goes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#ifdef DORVIK_WINE_PREFIX
#include "tests/wine/wine_session.h"
#endif

// Declared here for runUnderWine, which copies the benchmark's own environment into the Wine
// child's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// Stored in the task's uzivatele column as a semicolon list. kRecipientCount must equal the number
// of names, because main expects kRecipientCount chat rows per order.
const char* const kRecipients = "novak;svobodova;kral;horak;benes;";
constexpr int kRecipientCount = 5;

// The table name is pasted into the statement, so pass fixed names only. The query always yields
// exactly one row, so the result of next() is not checked.
std::int64_t count(dorvik::db::Connection& con, const std::string& table) {
  dorvik::db::Statement q(con);
  q.execute("select count(*) from " + table);
  q.next();
  return q.field(0).asInt();
}

// `orders` open orders due in three days, in place of the fixture's.
void setOrders(dorvik::db::Connection& con, int orders) {
  // Deleting first leaves exactly `orders` rows, and 0 leaves nothing due. One prepared insert is
  // reused for every row, and order numbers count up from 2000: three orders become 2000, 2001 and
  // 2002.
  dorvik::prikaz(con, "delete from opravy");
  dorvik::db::Statement insert(con);
  insert.prepare("insert into opravy (cislozakazky,zakaznik,predatumzhotoveni,vysledek) values (:pc,:pz,'2026-12-14',N'')");
  for (int i = 0; i < orders; ++i) {
    insert.setInt("pc", 2000 + i);
    insert.setText("pz", "Zákazník " + std::to_string(i));
    insert.execute();
  }
}

// The rows a run leaves, removed so that every run writes into tables of the same size.
void clearDeliveries(dorvik::db::Connection& con) {
  // Clearing these also lets main count the chat rows of a single run.
  dorvik::prikaz(con, "delete from chat");
  dorvik::prikaz(con, "delete from zpravychat");
  dorvik::prikaz(con, "delete from historieagent");
}

// The host data, three more users with addresses and one order task (id 1) for five recipients.
void prepare(const dorvik::test::StandinServer& server, dorvik::db::Connection& con, int orders) {
  // The agent tables must exist before the task insert. prepare(…, 0) creates no orders, so each
  // level sets its own.
  dorvik::test::seedHostDatabase(server, "vorlak");
  con.open(server.connectionString("vorlak"), 10);
  dorvik::aktualizujdb(con);
  dorvik::prikaz(con,
                 "insert into users (uzivatel,email) values ('kral','kral@servis-vorlak.example');"
                 "insert into users (uzivatel,email) values ('horak','horak@servis-vorlak.example');"
                 "insert into users (uzivatel,email) values ('benes','benes@servis-vorlak.example')");
  setOrders(con, orders);
  dorvik::prikaz(con, std::string("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,aktivni) values "
                                  "('zakazka',N'Zakázka <cislozakazky> pro <zakaznik>','") +
                          kRecipients + "','',1,1,7,1)");
}

// main also passes these values to the naive program, so both sides use the same database, chat
// user, sender and TLS peer.
dorvik::Nastaveni settingsFor(const dorvik::test::StandinServer& server, const dorvik::test::SmtpPeer& peer) {
  dorvik::Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.jmenole = "sa";
  n.heslole = "Heslo1";
  n.chatusercb = "recepce";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = std::to_string(peer.tlsPort());
  n.smtpfromle = "servis@servis-vorlak.example";
  return n;
}

using dorvik::bench::ChildRun;

// Standard input is empty, and output goes to a file so that a failure report can print it.
ChildRun measure(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
  return dorvik::bench::runChild(args, env, "/dev/null", output);
}

// Binary mode keeps the NUL separators of /proc environ files, which wineserverUsage matches
// against.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void print(const char* what, const ChildRun& run) {
  std::printf("%-38s: %6.2f s (CPU %5.2f s), peak RSS %6.1f MB\n", what, run.seconds, run.cpuSeconds, run.peakMb);
}

struct Figures {
  double min = 0, median = 0, max = 0;
};

// The values are copied so that sorting leaves the caller's order intact, and there must be at
// least one. For {3,1,2} the median is 2. For {4,1,3,2} it is (2+3)/2 = 2.5.
Figures figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values.front(), n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

// Returns "unknown" unless getloadavg fills all three averages.
std::string loadAverage() {
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", load[0], load[1], load[2]);
  return text;
}

// Both sides' runs at one size.
struct Level {
  // mail and chat choose the deliveries of task 1 for this level. runner and naive collect each
  // side's runs separately.
  int orders = 0, pairs = 0;
  bool mail = true, chat = true;
  std::vector<ChildRun> runner, naive;
};

// The member pointer picks the field to summarise, for example &ChildRun::peakMb.
Figures of(const std::vector<ChildRun>& runs, double ChildRun::*value) {
  std::vector<double> v;
  for (const ChildRun& r : runs) v.push_back(r.*value);
  return figures(v);
}

// Wall and CPU time are compared as ratios of medians, peak RSS as a difference of medians in MB.
void printLevel(const Level& level) {
  const auto line = [](const char* side, const std::vector<ChildRun>& runs) {
    const Figures wall = of(runs, &ChildRun::seconds), cpu = of(runs, &ChildRun::cpuSeconds),
                  rss = of(runs, &ChildRun::peakMb);
    std::printf("  %-7s %7.2f %7.2f %7.2f   %6.2f %6.2f %6.2f   %6.1f %6.1f %6.1f\n", side, wall.min, wall.median, wall.max,
                cpu.min, cpu.median, cpu.max, rss.min, rss.median, rss.max);
  };
  std::printf("  %-7s %23s   %20s   %20s\n", "", "wall s min/med/max", "CPU s min/med/max", "peak RSS MB min/med/max");
  line("uloha", level.runner);
  line("naive", level.naive);
  std::printf("  uloha/naive (medians): wall %.2fx, CPU %.2fx, peak RSS %+.1f MB\n",
              of(level.runner, &ChildRun::seconds).median / of(level.naive, &ChildRun::seconds).median,
              of(level.runner, &ChildRun::cpuSeconds).median / of(level.naive, &ChildRun::cpuSeconds).median,
              of(level.runner, &ChildRun::peakMb).median - of(level.naive, &ChildRun::peakMb).median);
}

#ifdef DORVIK_WINE_PREFIX
// The CPU time so far and the peak resident memory of the prefix's wineserver, which serves the Windows
// process's system calls outside it: found through /proc by its program and WINEPREFIX.
struct ServerUsage {
  // found stays false, and both figures stay 0, when no process matches.
  bool found = false;
  double cpuSeconds = 0, peakMb = 0;
};

// Each matching process overwrites the figures, so with several matches the last one read wins.
// The error code lets a process that ends during the scan be skipped instead of throwing: its
// failed read_symlink yields an empty name, which fails the wineserver check.
ServerUsage wineserverUsage(const std::string& prefix) {
  ServerUsage usage;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", ec).filename().string().rfind("wineserver", 0) != 0) continue;
    // The trailing NUL makes this an exact match, so a prefix that merely starts with this one
    // does not count.
    if (fileText(entry.path() / "environ").find(std::string("WINEPREFIX=") + prefix + '\0') == std::string::npos) continue;
    // utime and stime are the 14th and 15th fields; the 2nd, the name in parentheses, may hold blanks.
    const std::string stat = fileText(entry.path() / "stat");
    // The last ')' marks the end of the name even if the name contains one. Skipping ") " leaves
    // field 3 first, which is why the counter starts at 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    // Clock ticks divided by ticks per second give CPU seconds.
    usage.cpuSeconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const std::string status = fileText(entry.path() / "status");
    // VmHWM is given in kB, so dividing by 1024 gives MB. stod skips the leading blanks.
    if (const auto at = status.find("VmHWM:"); at != std::string::npos) usage.peakMb = std::stod(status.substr(at + 6)) / 1024.0;
    usage.found = true;
  }
  return usage;
}

// uloha.exe under Wine against its own database and peer, after a warm-up of Wine itself.
bool runUnderWine(const fs::path& windowsBuild, const ChildRun& native) {
  const fs::path exe = windowsBuild / "setup" / "uloha.exe";
  // An empty reason means Wine can run. Otherwise the reason is printed and true is returned, so
  // the benchmark does not fail for lack of Wine.
  if (const std::string why = dorvik::wine::whyWineCannotRun(exe); !why.empty()) {
    std::printf("uloha.exe under Wine: not measured, %s\n", why.c_str());
    return true;
  }
  dorvik::test::StandinServer::Options options;
  // Three days before the orders' due date, so all 1,000 orders are due. The server and peer are
  // fresh, so the peer's count covers only this run.
  options.clock = "2026-12-11 08:10:00";
  dorvik::test::StandinServer server(options);
  dorvik::db::Connection con;
  prepare(server, con, 1000);
  dorvik::test::SmtpPeer peer;
  dorvik::testing::SetupFolder setup;
  fs::copy_file(exe, setup / "uloha.exe");
  setup.writeSettings(settingsFor(server, peer));

  // The Wine tests' prefix and a wineserver that stays for all runs, as on a Windows machine that is up.
  dorvik::wine::WineSession session(DORVIK_WINE_PREFIX);
  session.markClean();
  std::vector<std::string> env;
  // Every variable is kept except LC_ALL, which is then added once as C.UTF-8.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  const std::string output = setup / "wine-output.txt";
  measure({"wine", "cmd", "/c", "exit"}, env, output);  // the first start fills the caches
  // The second start measures Wine's own start-up cost, which is printed as a baseline.
  const ChildRun empty = measure({"wine", "cmd", "/c", "exit"}, env, output);
  // Sampling before and after the run gives the wineserver's CPU time during the run. Its peak RSS
  // is a lifetime high-water mark, not one for this run alone.
  const ServerUsage before = wineserverUsage(DORVIK_WINE_PREFIX);
  const ChildRun wine = measure({"wine", setup / "uloha.exe", "1"}, env, output);
  const ServerUsage after = wineserverUsage(DORVIK_WINE_PREFIX);
  // 1,000 mails means one mail per order.
  if (wine.exitCode != 0 || peer.messageCount() != 1000) {
    std::fprintf(stderr, "uloha.exe failed under Wine: exit %d, %d mails\n%s%s", wine.exitCode, peer.messageCount(),
                 fileText(output).c_str(), setup.readFile("dvlog.txt").c_str());
    return false;
  }
  print("uloha.exe under Wine", wine);
  if (after.found) {
    std::printf("%-38s: %6.2f s CPU, peak RSS %6.1f MB\n", "  its wineserver meanwhile", after.cpuSeconds - before.cpuSeconds,
                after.peakMb);
  }
  print("  Wine alone (cmd /c exit)", empty);
  // native holds the runner's 1,000-order medians, which main substitutes.
  std::printf("%-38s: %6.2f (time), %.2f (peak RSS), against the native medians\n", "Wine / native", wine.seconds / native.seconds,
              wine.peakMb / native.peakMb);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<Level> levels;
  fs::path windowsBuild;
  for (int i = 1; i < argc; ++i) {
    Level level;
    char x = 0;
    char only[8] = {};
    // "1000x3mail" reads 4 items and gives mail only. "1000x3" reads 3 and gives both deliveries.
    // "1000x3foo" selects neither. Any other argument is taken as the Windows build folder, and
    // the last such argument wins.
    const int read = std::sscanf(argv[i], "%d%c%d%7s", &level.orders, &x, &level.pairs, only);
    if (read >= 3 && x == 'x' && level.pairs > 0) {
      level.mail = read == 3 || std::string(only) == "mail";
      level.chat = read == 3 || std::string(only) == "chat";
      levels.push_back(level);
    } else {
      windowsBuild = argv[i];
    }
  }
  if (levels.empty()) levels = {{100, 5, true, true, {}, {}}, {1000, 3, true, true, {}, {}}, {10000, 3, true, true, {}, {}}};

  dorvik::test::StandinServer::Options options;
  options.clock = dorvik::test::kHostDatabaseClock;
  dorvik::test::StandinServer server(options);
  dorvik::db::Connection con;
  prepare(server, con, 0);
  dorvik::test::SmtpPeer peer;
  dorvik::testing::SetupFolder setup;
  setup.addProgram("uloha");
  const dorvik::Nastaveni n = settingsFor(server, peer);
  setup.writeSettings(n);
  // Both sides get the same minimal environment.
  const std::vector<std::string> env{"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  const std::vector<std::string> uloha{setup / "uloha", "1"};
  const std::vector<std::string> naive{DORVIK_NAIVE_ULOHA, "127.0.0.1", std::to_string(server.port()), "vorlak", "sa",
                                       "Heslo1", "127.0.0.1", n.smtpportle, n.smtpfromle, n.chatusercb, "1"};

  std::printf("Each run: one order task, 5 recipients, mail and chat: a mail per order and a chat message per order\n"
              "and recipient. Pairs of runs, the side that goes first alternating. Mail over TLS: the runner keeps\n"
              "one SMTP session for the run, the naive side opens one per mail as the steps say.\n");
  for (Level& level : levels) {
    setOrders(con, level.orders);
    // Only task 1's delivery flags change between levels. Its orders were already replaced above.
    dorvik::prikaz(con, std::string("update ulohy set doemailu=") + (level.mail ? "1" : "0") +
                            ", dochatu=" + (level.chat ? "1" : "0") + " where id=1");
    std::printf("\n%d due orders x %d recipients%s, %d pairs (load average before: %s)\n", level.orders, kRecipientCount,
                level.mail && level.chat ? "" : level.mail ? ", mail only" : ", chat only", level.pairs, loadAverage().c_str());
    std::fflush(stdout);
    for (int pair = 0; pair < level.pairs; ++pair) {
      for (int turn = 0; turn < 2; ++turn) {
        // Pair 0 runs the runner first, pair 1 the naive side first, and so on, so neither side
        // always follows the other.
        const bool runnerNow = (pair + turn) % 2 == 0;
        clearDeliveries(con);
        // The peer serves every run, so one run's mails are the difference in its count.
        const int mailsBefore = peer.messageCount();
        const ChildRun run = measure(runnerNow ? uloha : naive, env, setup / "output.txt");
        const int mails = peer.messageCount() - mailsBefore;
        const std::int64_t chats = count(con, "chat");
        // With both deliveries at 1,000 orders, a run must send 1,000 mails and leave 5,000 chat
        // rows. Any mismatch, or a nonzero exit, ends the whole benchmark with status 1.
        if (run.exitCode != 0 || mails != (level.mail ? level.orders : 0) ||
            chats != (level.chat ? std::int64_t{kRecipientCount} * level.orders : 0)) {
          std::fprintf(stderr, "%s failed: exit %d, %d mails, %lld chat rows\n%s%s", runnerNow ? "uloha" : "naive_uloha",
                       run.exitCode, mails, static_cast<long long>(chats), setup.readFile("output.txt").c_str(),
                       setup.runLog().c_str());
          return 1;
        }
        (runnerNow ? level.runner : level.naive).push_back(run);
      }
    }
    printLevel(level);
    std::printf("  load average after: %s\n", loadAverage().c_str());
    std::fflush(stdout);
  }

  std::printf("\nGoals:\n");
  // Only levels with both mail and chat count toward the goals, and the first level of that size
  // is used.
  const auto find = [&](int orders) -> const Level* {
    for (const Level& l : levels) {
      if (l.orders == orders && l.mail && l.chat) return &l;
    }
    return nullptr;
  };
  const auto verdict = [](bool holds) { return holds ? "holds" : "FAILS"; };
  if (const Level* l = find(1000)) {
    const double wall = of(l->runner, &ChildRun::seconds).median / of(l->naive, &ChildRun::seconds).median;
    const double rss = of(l->runner, &ChildRun::peakMb).median - of(l->naive, &ChildRun::peakMb).median;
    std::printf("  1,000 x 5: uloha wall <= 0.8x naive: %.2fx, %s\n", wall, verdict(wall <= 0.8));
    std::printf("  1,000 x 5: uloha peak RSS <= naive + 2 MB: %+.1f MB, %s\n", rss, verdict(rss <= 2.0));
  }
  // Memory growth is measured on the runner alone, as the median peak at 10,000 orders minus that
  // at 100.
  if (const Level *small = find(100), *large = find(10000); small && large) {
    const double growth = of(large->runner, &ChildRun::peakMb).median - of(small->runner, &ChildRun::peakMb).median;
    std::printf("  uloha peak RSS 100 -> 10,000 orders <= +1 MB: %+.1f MB, %s\n", growth, verdict(growth <= 1.0));
  }

#ifdef DORVIK_WINE_PREFIX
  if (const Level* l = find(1000)) {
    // The first run supplies the remaining fields. Time and peak RSS are replaced with their
    // medians.
    ChildRun native = l->runner.front();
    native.seconds = of(l->runner, &ChildRun::seconds).median;
    native.peakMb = of(l->runner, &ChildRun::peakMb).median;
    // Without a folder argument, the configured Windows build folder is used.
    if (!runUnderWine(windowsBuild.empty() ? fs::path(DORVIK_WIN64_DIR) : windowsBuild, native)) return 1;
  }
#else
  (void)windowsBuild;
#endif
  return 0;
}
