// Benchmark (not a test): one-row parameterised selects through unixODBC and FreeTDS against the
// stand-in. Each figure is taken over several runs (min/median/max), the two sides of each
// comparison in turn so that both see the same machine load:
//   - plain against TLS on one connection;
//   - the server's statement cache on against off (--statement-cache 0), by the server's CPU per select;
//   - one connection against four (each a client process of its own: unixODBC's driver manager
//     serialises every call of one process at its default threading level, so threads of one
//     client would measure the client, not the server);
// and the stand-in's start, its logins and the same select on SQLite directly.
//
//   mssql-standin-bench [--runs N] [--seconds S]
//   mssql-standin-bench --client CONNECTION-STRING SECONDS MODE   (one client process; used by the above)
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/standin_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The machine's CPU time so far, all cores: idle (idle and waiting for I/O) and total, in clock ticks.
std::pair<double, double> machineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  double idle = 0, total = 0, v = 0;
  for (int i = 0; i < 8 && in >> v; ++i) {
    total += v;
    if (i == 3 || i == 4) idle += v;
  }
  return {idle, total};
}

// The CPU time (user and system, all threads) a process has used so far, in seconds.
double cpuSecondsOf(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) throw std::runtime_error("cannot read the stand-in's CPU time");
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One ODBC connection and a one-row parameterised select on it, as a client program sends it:
// SQLExecDirect with a bound parameter (sp_executesql), or prepared once and executed again (sp_execute).
class SelectClient {
 public:
  enum class Mode { Direct, Prepared };

  SelectClient(const std::string& connectionString, Mode mode) : mode_(mode) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string cs = connectionString;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
      throw std::runtime_error("cannot connect to the stand-in");
    connected_ = true;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 50, 0, name_, sizeof name_, &nameLength_);
    if (mode_ == Mode::Prepared && !SQL_SUCCEEDED(SQLPrepare(stmt_, sql(), SQL_NTS))) throw std::runtime_error("SQLPrepare failed");
  }
  ~SelectClient() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SelectClient(const SelectClient&) = delete;
  SelectClient& operator=(const SelectClient&) = delete;

  void selectOne(long n) {
    std::strcpy(name_, n % 2 ? "Jana" : "Petr");
    nameLength_ = SQL_NTS;
    const SQLRETURN rc = mode_ == Mode::Prepared ? SQLExecute(stmt_) : SQLExecDirect(stmt_, sql(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(SQLFetch(stmt_))) throw std::runtime_error("the select gave no row");
    SQLINTEGER id = 0;
    SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  // Selects for the time given; returns how many.
  long selectFor(double seconds) {
    long n = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) selectOne(n++);
    return n;
  }

 private:
  static SQLCHAR* sql() { return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("select userid from users where uzivatel=?")); }
  Mode mode_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
  char name_[8] = {};
  SQLLEN nameLength_ = SQL_NTS;
};

double ownCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The client side of one process: connects, says "ready", selects from "go" on for
// the time given, prints the count and the CPU seconds the selects took.
int clientMain(const std::string& connectionString, double seconds, const std::string& mode) {
  try {
    SelectClient c(connectionString, mode == "prepared" ? SelectClient::Mode::Prepared : SelectClient::Mode::Direct);
    c.selectOne(0);
    std::printf("ready\n");
    std::fflush(stdout);
    char go[8];
    if (std::fgets(go, sizeof go, stdin) == nullptr) return 1;
    const double cpu0 = ownCpuSeconds();
    const long n = c.selectFor(seconds);
    std::printf("%ld %.6f\n", n, ownCpuSeconds() - cpu0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "client: %s\n", e.what());
    return 1;
  }
}

// A client process started from this program.
class ClientProcess {
 public:
  ClientProcess(const std::string& connectionString, double seconds, const char* mode) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string secondsText = std::to_string(seconds);
    std::vector<std::string> args{"/proc/self/exe", "--client", connectionString, secondsText, mode};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) throw std::runtime_error(std::string("cannot start a client process: ") + std::strerror(rc));
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
  }
  ~ClientProcess() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  void awaitReady() {
    if (readLine() != "ready") throw std::runtime_error("a client process did not connect");
  }
  void go() {
    std::fputs("go\n", in_);
    std::fflush(in_);
  }
  // The selects done and the CPU seconds they took.
  std::pair<long, double> result() {
    const std::string line = readLine();
    long n = 0;
    double cpu = 0;
    if (std::sscanf(line.c_str(), "%ld %lf", &n, &cpu) != 2) return {0, 0};
    return {n, cpu};
  }

 private:
  std::string readLine() {
    char line[64];
    if (std::fgets(line, sizeof line, out_) == nullptr) return {};
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

struct Run {
  double rate;              // selects per second
  double cpuPerCall;        // the server's CPU per select, microseconds
  double clientCpuPerCall;  // the clients' (client processes only)
  double idleShare = 0;     // of the machine's cores, while it ran (client processes only)
};

// clients processes select at once for the time given.
Run processRun(const dorvik::test::StandinServer& server, const std::string& connectionString, int clients, double seconds, const char* mode) {
  std::vector<std::unique_ptr<ClientProcess>> procs;
  for (int i = 0; i < clients; ++i) procs.push_back(std::make_unique<ClientProcess>(connectionString, seconds, mode));
  for (auto& p : procs) p->awaitReady();
  const double cpu0 = cpuSecondsOf(server.pid());
  const auto machine0 = machineTicks();
  for (auto& p : procs) p->go();
  long total = 0;
  double clientCpu = 0;
  for (auto& p : procs) {
    const auto [n, cpu] = p->result();
    total += n;
    clientCpu += cpu;
  }
  const double cpu = cpuSecondsOf(server.pid()) - cpu0;
  const auto machine1 = machineTicks();
  if (total == 0) throw std::runtime_error("the client processes did no select");
  const double calls = static_cast<double>(total);
  const double ticks = machine1.second - machine0.second;
  return {calls / seconds, cpu / calls * 1e6, clientCpu / calls * 1e6, ticks > 0 ? (machine1.first - machine0.first) / ticks : 0};
}

Run inProcessRun(const dorvik::test::StandinServer& server, SelectClient& client, double seconds) {
  const double cpu0 = cpuSecondsOf(server.pid());
  const long n = client.selectFor(seconds);
  const double cpu = cpuSecondsOf(server.pid()) - cpu0;
  return {static_cast<double>(n) / seconds, cpu / static_cast<double>(n) * 1e6, 0};
}

void printRow(const char* label, const std::vector<Run>& runs) {
  std::vector<double> rates, cpus;
  for (const Run& r : runs) {
    rates.push_back(r.rate);
    cpus.push_back(r.cpuPerCall);
  }
  const Spread r = spread(rates), c = spread(cpus);
  std::printf("  %-34s %8.0f %8.0f %8.0f   %6.1f %6.1f %6.1f\n", label, r.min, r.median, r.max, c.min, c.median, c.max);
}

void printHeader() {
  std::printf("  %-34s %-26s   %s\n", "", "selects/s", "server CPU per select, us");
  std::printf("  %-34s %8s %8s %8s   %6s %6s %6s\n", "", "min", "median", "max", "min", "median", "max");
}

dorvik::test::StandinServer::Options benchServer(std::vector<std::string> arguments) {
  dorvik::test::StandinServer::Options o;
  o.arguments = std::move(arguments);
  return o;
}

void createUsers(const dorvik::test::StandinServer& server) {
  dorvik::test::runScript(server, "vorlak",
                          "create table users (userid int identity(1,1) primary key, uzivatel nvarchar(50), email nvarchar(200))\n"
                          "go\ninsert into users (uzivatel, email) values (N'Jana', N'jana@x.cz'), (N'Petr', N'petr@x.cz')\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") return clientMain(argv[2], std::atof(argv[3]), argv[4]);
  int runs = 5;
  double seconds = 1.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::string(argv[i]) == "--seconds") seconds = std::max(0.1, std::atof(argv[i + 1]));
  }
  std::printf("load average at the start: %s (%u cores)\n", loadAverage().c_str(), std::thread::hardware_concurrency());

  // Starting the stand-in: tests start it hundreds of times.
  std::vector<double> starts;
  for (int i = 0; i < 10; ++i) {
    const auto t = Clock::now();
    dorvik::test::StandinServer s;
    starts.push_back(since(t) * 1e3);
  }
  const Spread st = spread(starts);
  std::printf("stand-in start (to its port line), ms: min %.1f  median %.1f  max %.1f\n", st.min, st.median, st.max);

  dorvik::test::StandinServer server;
  createUsers(server);
  const std::string plain = server.connectionString("vorlak") + ";Encryption=off";
  const std::string tls = server.connectionString("vorlak") + ";Encryption=require";

  // Logins: the first encrypted one also makes the self-signed certificate.
  auto loginMs = [](const std::string& cs) {
    const auto t = Clock::now();
    SelectClient c(cs, SelectClient::Mode::Direct);
    return since(t) * 1e3;
  };
  const double firstTls = loginMs(tls);
  std::vector<double> plainLogins, tlsLogins;
  for (int i = 0; i < 20; ++i) {
    plainLogins.push_back(loginMs(plain));
    tlsLogins.push_back(loginMs(tls));
  }
  std::printf("login, ms: plain median %.2f, TLS median %.2f (the first TLS login, making the certificate: %.2f)\n",
              spread(plainLogins).median, spread(tlsLogins).median, firstTls);

  std::printf("\none-row parameterised select, %d runs of %.1f s per row, the rows of each block taken in turn\n", runs, seconds);
  printHeader();
  {
    SelectClient plainClient(plain, SelectClient::Mode::Direct), tlsClient(tls, SelectClient::Mode::Direct);
    std::vector<Run> p, e;
    for (int i = 0; i < runs; ++i) {
      p.push_back(inProcessRun(server, plainClient, seconds));
      e.push_back(inProcessRun(server, tlsClient, seconds));
    }
    printRow("1 connection, plain", p);
    printRow("1 connection, TLS", e);
  }

  // The same server with its statement cache off: what the cache saves per select.
  {
    dorvik::test::StandinServer uncached(benchServer({"--statement-cache", "0"}));
    createUsers(uncached);
    const std::string uncachedPlain = uncached.connectionString("vorlak") + ";Encryption=off";
    std::vector<Run> onDirect, offDirect, onPrepared, offPrepared;
    for (int i = 0; i < runs; ++i) {
      onDirect.push_back(processRun(server, plain, 1, seconds, "direct"));
      offDirect.push_back(processRun(uncached, uncachedPlain, 1, seconds, "direct"));
      onPrepared.push_back(processRun(server, plain, 1, seconds, "prepared"));
      offPrepared.push_back(processRun(uncached, uncachedPlain, 1, seconds, "prepared"));
    }
    printRow("sp_executesql, statement cache on", onDirect);
    printRow("sp_executesql, statement cache off", offDirect);
    printRow("sp_execute, statement cache on", onPrepared);
    printRow("sp_execute, statement cache off", offPrepared);
  }

  std::vector<Run> one, four;
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    one.push_back(processRun(server, plain, 1, seconds, "direct"));
    four.push_back(processRun(server, plain, 4, seconds, "direct"));
    ratios.push_back(four.back().rate / one.back().rate);
  }
  printRow("1 connection (1 client process)", one);
  printRow("4 connections (4 client processes)", four);
  const Spread r = spread(ratios);
  std::printf("4 against 1 connection, per pair of runs: min %.2fx  median %.2fx  max %.2fx; goal >= 1.5x: %s\n", r.min, r.median, r.max,
              r.median >= 1.5 ? "holds" : "fails");
  // Four connections keep both cores busy: their rate is bounded by the CPU a select costs on both sides.
  auto cpuLine = [](const char* label, const std::vector<Run>& measured) {
    std::vector<double> serverCpu, clientCpu, busy, idle;
    for (const Run& f : measured) {
      serverCpu.push_back(f.cpuPerCall);
      clientCpu.push_back(f.clientCpuPerCall);
      busy.push_back(f.rate * (f.cpuPerCall + f.clientCpuPerCall) * 1e-6);
      idle.push_back(f.idleShare * 100);
    }
    const double perSelect = spread(serverCpu).median + spread(clientCpu).median;
    std::printf("  %-13s server %5.1f us + client %5.1f us = %5.1f us (2 cores allow %6.0f selects/s); cores busy with them %.2f, machine idle %2.0f %%\n",
                label, spread(serverCpu).median, spread(clientCpu).median, perSelect, 2e6 / perSelect, spread(busy).median, spread(idle).median);
  };
  std::printf("CPU per select (medians); how much of the cores server and clients used, and how much stood idle (idle cores\n"
              "while four connections run would mean something serialises them; none means other processes took the rest):\n");
  cpuLine("1 connection", one);
  cpuLine("4 connections", four);
  std::vector<double> idleFour, busyFour;
  for (const Run& f : four) {
    idleFour.push_back(f.idleShare);
    busyFour.push_back(f.rate * (f.cpuPerCall + f.clientCpuPerCall) * 1e-6);
  }
  if (spread(idleFour).median < 0.05 && spread(busyFour).median < 1.5)
    std::printf("  no core stood idle while four connections used less than 1.5 of them: other processes' load, not the server,\n"
                "  limited their rate (the kernel shares the cores between sessions, not between threads or processes)\n");

  // The same select straight on a SQLite copy of the table.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "create table users (userid int primary key, uzivatel text, email text);"
               "insert into users values (1,'Jana','jana@x.cz'),(2,'Petr','petr@x.cz')",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "select userid from users where uzivatel=?1", -1, &s, nullptr);
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    sqlite3_bind_text(s, 1, n % 2 ? "Jana" : "Petr", -1, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_ROW) return 1;
    sqlite3_reset(s);
    ++n;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  std::printf("\nSQLite directly: %.0f selects/s, %.2f us each\n", static_cast<double>(n) / seconds, seconds * 1e6 / static_cast<double>(n));
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}
