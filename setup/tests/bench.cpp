// dorvik_bench: the setup tool's start, timed from outside across whole process starts, and the
// reopening of its task lists with 10,000 tasks.
//
//   dorvik_bench [runs]     (default 7 runs per data set, after one run that is not counted)
//
// Start: the clock starts just before the real program (dorvik-setup, offscreen platform, settings
// pointing at a stand-in with the demo data) is spawned; the program writes the same clock's reading
// into the file named by DORVIK_STARTUP_REPORT when its window is usable (shown and connected, its
// lists filled) and ends. Each run is a process of its own; figures as min / median / max.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/statement.h"
#include "core/settings_file.h"
#include "setup/editor_uloh.h"
#include "setup/tests/demo_data.h"
#include "setup/tests/recording_dialogs.h"
#include "setup/tform1.h"
#include "setup/ulohy_model.h"
#include "setup/vzhled.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One start of the program, measured from just before its spawn.
struct Start {
  double usableMs = 0;  // to the window's report
  double exitMs = 0;    // to the process's end
  double cpuMs = 0;     // user + system time of the process
  double peakMb = 0;
};

// Spawns `program` with the start-up report variable set, waits for its end and reads its report.
Start startOnce(const std::string& program, const std::string& reportFile) {
  std::filesystem::remove(reportFile);
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("DORVIK_UPDATE_SERVER=", 0) != 0) variables.push_back(v);
  }
  variables.push_back("QT_QPA_PLATFORM=offscreen");
  // The update check every window starts goes to a closed loopback port, not to the network.
  variables.push_back("DORVIK_UPDATE_SERVER=http://127.0.0.1:9");
  variables.push_back("DORVIK_STARTUP_REPORT=" + reportFile);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};

  // Qt's offscreen platform chatters on standard error; it goes to a file beside the report.
  const std::string output = reportFile + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  rusage usage{};
  const Clock::time_point limit = start + std::chrono::seconds(60);
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > limit) {
      // A window that never becomes usable (an error box waits for a click) must not hang the benchmark.
      ::kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      throw std::runtime_error(program + " did not report a usable window within 60 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Clock::time_point ended = Clock::now();
  std::ifstream report(reportFile);
  long long reported = 0;
  if (!(report >> reported)) throw std::runtime_error(program + " ended without reporting a usable window");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  Start s;
  s.usableMs = ms(Clock::time_point(std::chrono::nanoseconds(reported)) - start);
  s.exitMs = ms(ended - start);
  s.cpuMs = 1000.0 * (seconds(usage.ru_utime) + seconds(usage.ru_stime));
  s.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return s;
}

void printSpread(const char* label, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  std::printf("  %-34s min %7.1f  median %7.1f  max %7.1f %s\n", label, values.front(), median, values.back(), unit);
}

void measureStarts(const std::string& program, const std::string& folder, const char* label, int runs) {
  const std::string reportFile = folder + "startup.txt";
  startOnce(program, reportFile);  // not counted: the program's pages come into the cache
  std::vector<Start> starts;
  for (int run = 0; run < runs; ++run) starts.push_back(startOnce(program, reportFile));
  std::printf("%s: %d starts, each a process of its own; load average %s\n", label, runs, loadAverage().c_str());
  auto column = [&](double Start::*field) {
    std::vector<double> v;
    for (const Start& s : starts) v.push_back(s.*field);
    return v;
  };
  printSpread("spawn to usable connected window", column(&Start::usableMs), "ms");
  printSpread("spawn to the process's end", column(&Start::exitMs), "ms");
  printSpread("CPU time of the process", column(&Start::cpuMs), "ms");
  printSpread("peak RSS", column(&Start::peakMb), "MB");
}

// The old in-process figures: a connection test that reopens the three lists with 10,000 order tasks.
void measureReopening(const dorvik::test::StandinServer& server, const std::string& folder, int runs) {
  std::printf("reopening the task lists with 10,000 order tasks, in one process:\n");
  for (int run = 1; run <= runs; ++run) {
    dorvik::setup::test::RecordingDialogs dialogs;
    dorvik::setup::TForm1 form(folder, dialogs);
    form.show();
    if (!QTest::qWaitFor([&] { return form.zobrazenohotovo(); }, 60000)) throw std::runtime_error("window never ready");
    QApplication::processEvents();
    const auto n = form.zakazky()->model()->rowCount();
    const auto before = Clock::now();
    form.testcon(QString::fromStdString(server.serverPort()), QStringLiteral("vorlak"),
                 QString::fromStdString(server.options().login), QString::fromStdString(server.options().password),
                 /*silent=*/true, false, true);
    const auto reopened = Clock::now();
    form.zakazky()->model()->open();
    const auto listOnly = Clock::now();
    {
      dorvik::db::Statement raw(form.con());
      raw.execute("select * from ulohy where druh='zakazka'");
      while (raw.next()) {
      }
    }
    const auto rawOnly = Clock::now();
    std::printf("  run %d: %d order tasks; connection test with the three lists reopened %.0f ms (reading the "
                "10,000-row list alone %.0f ms, the same rows fetched without the model %.0f ms)\n",
                run, n, ms(reopened - before), ms(listOnly - reopened), ms(rawOnly - listOnly));
    if (!dialogs.boxes.empty()) std::printf("  box: %s\n", qPrintable(dialogs.boxes.front().text));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("DORVIK_UPDATE_SERVER")) qputenv("DORVIK_UPDATE_SERVER", "http://127.0.0.1:9");
  QApplication app(argc, argv);
  dorvik::setup::pouzijvzhled(app);
  try {
    dorvik::test::StandinServer server;
    dorvik::setup::test::naplndemo(server);
    // An installed setup folder: the programs, the settings pointing at the stand-in.
    QTemporaryDir temporary;
    const std::string folder = temporary.path().toStdString() + "/";
    std::filesystem::create_directories(folder + "dvsc");
    for (const char* program : {"dorvik-setup", "uloha", "dvsc/dvsc"}) {
      std::filesystem::copy_file(std::string(DORVIK_SETUP_DIR) + "/" + program, folder + program);
    }
    dorvik::IniDocument ini;
    dorvik::zapisnastaveni(ini, dorvik::setup::test::demonastaveni(server));
    dorvik::saveSettingsFile(ini, folder + "dorvik");

    const std::string program = folder + "dorvik-setup";
    measureStarts(program, folder, "start with the demo data", runs);
    dorvik::setup::test::pridejulohy(server, 10000);
    measureStarts(program, folder, "start with 10,000 order tasks more", runs);
    measureReopening(server, folder, 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvik_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
