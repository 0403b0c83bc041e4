// Benchmark: one runner run over 1,000 due orders and 5 recipients (mail and chat), natively, as uloha.exe under
// Wine when the Windows build is there, and beside a bare loop of the same work.
//
//   uloha_bench [<Windows build folder>]   (default: the one the build was configured with)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/sendmailunit.h"
#include "core/mail/smtp_peer_test_support.h"
#include "platform/local_time.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#ifdef DORVIK_WINE_PREFIX
#include "tests/wine/wine_session.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kOrders = 1000;
const char* const kRecipients = "novak;svobodova;kral;horak;benes;";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host data with 1,000 open orders due in three days and one order task for five recipients.
void prepare(const dorvik::test::StandinServer& server, dorvik::db::Connection& con) {
  dorvik::test::seedHostDatabase(server, "vorlak");
  con.open(server.connectionString("vorlak"), 10);
  dorvik::aktualizujdb(con);
  dorvik::prikaz(con, "delete from opravy");
  dorvik::prikaz(con,
                 "insert into users (uzivatel,email) values ('kral','kral@servis-vorlak.example');"
                 "insert into users (uzivatel,email) values ('horak','horak@servis-vorlak.example');"
                 "insert into users (uzivatel,email) values ('benes','benes@servis-vorlak.example')");
  dorvik::db::Statement insert(con);
  insert.setSql("insert into opravy (cislozakazky,zakaznik,predatumzhotoveni,vysledek) values (:pc,:pz,'2026-12-14',N'')");
  for (int i = 0; i < kOrders; ++i) {
    insert.setInt("pc", 2000 + i);
    insert.setText("pz", "Zákazník " + std::to_string(i));
    insert.execute();
  }
  dorvik::prikaz(con, std::string("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,aktivni) values "
                                  "('zakazka',N'Zakázka <cislozakazky> pro <zakaznik>','") +
                          kRecipients + "','',1,1,7,1)");
}

dorvik::Nastaveni settingsFor(const dorvik::test::StandinServer& server, const dorvik::test::SmtpPeer& peer) {
  dorvik::Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.chatusercb = "recepce";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = std::to_string(peer.tlsPort());
  n.smtpfromle = "servis@servis-vorlak.example";
  return n;
}

// The same statements and mails as the runner, with nothing else around them.
void bareLoop(dorvik::db::Connection& con, const dorvik::Nastaveni& n) {
  dorvik::db::Statement orders(con), row(con), user(con), chat(con);
  orders.execute("select * from opravy where vysledek='' and predatumzhotoveni-getdate()<7");
  while (orders.next()) {
    row.execute("select * from opravy where cislozakazky=" + orders.field(0).asText());
    row.next();
    const std::string text = "Zakázka " + row.field("cislozakazky").asText();
    std::string emails;
    std::string_view list(kRecipients);
    for (std::size_t start = 0, end; (end = list.find(';', start)) != std::string_view::npos; start = end + 1) {
      user.setSql("select email from users where uzivatel=:puzivatel");
      user.setText("puzivatel", list.substr(start, end - start));
      user.execute();
      if (user.next()) emails += user.field(0).asText() + ";";
    }
    std::string result;
    dorvik::posliemail(n.smtpserverle, n.smtpportle, "", "", n.osobale, n.smtpfromle, emails,
                       "servis " + row.field("cislozakazky").asText(), text, "", "", true, result);
    for (std::size_t start = 0, end; (end = list.find(';', start)) != std::string_view::npos; start = end + 1) {
      for (int lookup = 0; lookup < 2; ++lookup) {
        user.setSql("select userid from users where uzivatel=:puzivatel");
        user.setText("puzivatel", lookup == 0 ? list.substr(start, end - start) : std::string_view("recepce"));
        user.execute();
      }
      chat.execute("begin transaction");
      chat.setSql(
          "insert into zpravychat (zprava,odeslano,platnostod,platnostdo) values "
          "(:pzprava,:podeslano,:pplatnostod,:pplatnostdo);select scope_identity()");
      chat.setText("pzprava", text);
      for (const char* p : {"podeslano", "pplatnostod", "pplatnostdo"}) chat.setDateTime(p, dorvik::platform::localNow());
      chat.execute();
      chat.next();
      const auto id = chat.field(0).asInt();
      chat.setSql("insert into chat (idzpravy,idodkoho,idkomu) values (:pidzpravy,:pidodkoho,:pidkomu)");
      chat.setBigInt("pidzpravy", id);
      chat.setInt("pidodkoho", 4);
      chat.setInt("pidkomu", 1);
      chat.execute();
      chat.execute("commit transaction");
    }
  }
}

// One program run to its end: wall time, CPU time and the peak resident memory of its process.
struct ChildRun {
  int exitCode = -1;
  double seconds = 0, cpuSeconds = 0, peakMb = 0;
};

ChildRun measure(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
  std::vector<std::string> argv = args, envv = env;
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : envv) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = secondsSince(start);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpuSeconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void print(const char* what, const ChildRun& run) {
  std::printf("%-38s: %6.2f s (CPU %5.2f s), peak RSS %6.1f MB\n", what, run.seconds, run.cpuSeconds, run.peakMb);
}

#ifdef DORVIK_WINE_PREFIX
// The CPU time so far and the peak resident memory of the prefix's wineserver, which serves the Windows
// process's system calls outside it: found through /proc by its program and WINEPREFIX.
struct ServerUsage {
  bool found = false;
  double cpuSeconds = 0, peakMb = 0;
};

ServerUsage wineserverUsage(const std::string& prefix) {
  ServerUsage usage;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", ec).filename().string().rfind("wineserver", 0) != 0) continue;
    if (fileText(entry.path() / "environ").find(std::string("WINEPREFIX=") + prefix + '\0') == std::string::npos) continue;
    // utime and stime are the 14th and 15th fields; the 2nd, the name in parentheses, may hold blanks.
    const std::string stat = fileText(entry.path() / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    usage.cpuSeconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const std::string status = fileText(entry.path() / "status");
    if (const auto at = status.find("VmHWM:"); at != std::string::npos) usage.peakMb = std::stod(status.substr(at + 6)) / 1024.0;
    usage.found = true;
  }
  return usage;
}

// uloha.exe under Wine against its own database and peer, after a warm-up of Wine itself.
bool runUnderWine(const fs::path& windowsBuild, const ChildRun& native) {
  const fs::path exe = windowsBuild / "setup" / "uloha.exe";
  if (const std::string why = dorvik::wine::whyWineCannotRun(exe); !why.empty()) {
    std::printf("uloha.exe under Wine: not measured, %s\n", why.c_str());
    return true;
  }
  dorvik::test::StandinServer::Options options;
  options.clock = "2026-12-11 08:10:00";
  dorvik::test::StandinServer server(options);
  dorvik::db::Connection con;
  prepare(server, con);
  dorvik::test::SmtpPeer peer;
  dorvik::testing::SetupFolder setup;
  fs::copy_file(exe, setup / "uloha.exe");
  setup.writeSettings(settingsFor(server, peer));

  // The Wine tests' prefix and a wineserver that stays for all runs, as on a Windows machine that is up.
  dorvik::wine::WineSession session(DORVIK_WINE_PREFIX);
  session.markClean();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  const std::string output = setup / "wine-output.txt";
  measure({"wine", "cmd", "/c", "exit"}, env, output);  // the first start fills the caches
  const ChildRun empty = measure({"wine", "cmd", "/c", "exit"}, env, output);
  const ServerUsage before = wineserverUsage(DORVIK_WINE_PREFIX);
  const ChildRun wine = measure({"wine", setup / "uloha.exe", "1"}, env, output);
  const ServerUsage after = wineserverUsage(DORVIK_WINE_PREFIX);
  if (wine.exitCode != 0 || peer.messageCount() != kOrders) {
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
  std::printf("%-38s: %6.2f (time), %.2f (peak RSS)\n", "Wine / native", wine.seconds / native.seconds,
              wine.peakMb / native.peakMb);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  dorvik::test::StandinServer::Options options;
  options.clock = "2026-12-11 08:10:00";
  dorvik::test::StandinServer server(options);
  dorvik::db::Connection con;
  prepare(server, con);
  dorvik::test::SmtpPeer peer;
  dorvik::testing::SetupFolder setup;
  setup.addProgram("uloha");
  const dorvik::Nastaveni n = settingsFor(server, peer);
  setup.writeSettings(n);

  std::printf("%d due orders, 5 recipients, mail and chat (%d mails, %d chat messages per run)\n", kOrders, kOrders,
              5 * kOrders);
  const ChildRun native = measure({setup / "uloha", "1"}, {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}, setup / "output.txt");
  if (native.exitCode != 0 || peer.messageCount() != kOrders) {
    std::fprintf(stderr, "the runner failed: exit %d, %d mails\n%s%s", native.exitCode, peer.messageCount(),
                 setup.readFile("output.txt").c_str(), setup.runLog().c_str());
    return 1;
  }
  print("uloha", native);

#ifdef DORVIK_WINE_PREFIX
  if (!runUnderWine(argc > 1 ? fs::path(argv[1]) : fs::path(DORVIK_WIN64_DIR), native)) return 1;
#else
  (void)argc;
  (void)argv;
#endif

  const auto start = Clock::now();
  bareLoop(con, n);
  const double bareSeconds = secondsSince(start);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("%-38s: %6.2f s (peak RSS of this benchmark process %.1f MB)\n", "bare loop, in process", bareSeconds,
              static_cast<double>(self.ru_maxrss) / 1024.0);
  std::printf("%-38s: %6.2f\n", "uloha / bare loop", native.seconds / bareSeconds);
  return 0;
}
