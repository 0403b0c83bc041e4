// Benchmark: the scheduler service idling (nothing due) beside the bare C poller (bare_poller.c),
// both polling the same stand-in at the same interval from the same settings file, side by side.
//
//   dvsc_idle_bench [windows] [polls per window]     (default 7 windows of 10 polls, 1 s apart)
//
// CPU per poll comes from each process's per-thread run-time counters (/proc/<pid>/task/*/schedstat,
// in ns), read at the middle between two polls so that every window holds whole polls only.
// Resident memory: VmRSS at each window's end and VmHWM (the peak) at the end.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "tests/common/setup_folder.h"
#include "tests/support/standin_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kRssGoalMb = 10.0;
constexpr double kCpuGoalMs = 2.0;

// Nanoseconds on a CPU of all the process's threads.
std::int64_t cpuNanoseconds(int pid) {
  std::int64_t total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    std::int64_t onCpu = 0;
    if (in >> onCpu) total += onCpu;
  }
  return total;
}

// A line of /proc/<pid>/status in MB ("VmRSS", "VmHWM").
double statusMb(int pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

// One polling process under measurement.
struct Side {
  Side(const char* n, int p) : name(n), pid(p) {}
  const char* name;
  int pid;
  Clock::time_point nextSample{};
  std::int64_t lastCpu = 0;
  std::vector<double> cpuMsPerPoll, rssMb;
  double peakMb = 0;
};

// The moment a poll of `pid` starts: its CPU counter jumps after a quiet stretch.
Clock::time_point pollStart(int pid, std::chrono::milliseconds interval) {
  const auto limit = Clock::now() + 3 * interval;
  std::int64_t before = cpuNanoseconds(pid);
  auto quietSince = Clock::now();
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(2ms);
    const std::int64_t now = cpuNanoseconds(pid);
    if (now - before > 100'000 && Clock::now() - quietSince > interval / 4) return Clock::now();
    if (now != before) quietSince = Clock::now();
    before = now;
  }
  throw std::runtime_error(std::string("no poll seen of process ") + std::to_string(pid));
}

void printSpread(const char* label, const std::vector<double>& values, const char* unit) {
  const Spread s = spread(values);
  std::printf("  %-28s min %6.2f  median %6.2f  max %6.2f %s\n", label, s.min, s.median, s.max, unit);
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::stoi(argv[1]) : 7;
  const int pollsPerWindow = argc > 2 ? std::stoi(argv[2]) : 10;
  const auto interval = 1000ms;

  dorvik::test::StandinServer::Options options;
  options.clock = "2026-12-11 08:00:05";
  dorvik::test::StandinServer server(options);
  {
    dorvik::db::Connection con;
    con.open(server.connectionString("vorlak"), 10);
    dorvik::aktualizujdb(con);
  }

  // The service with a 1 s interval and nothing due; the bare poller reads the same settings file.
  dorvik::testing::SetupFolder setup;
  setup.addProgram("uloha");
  setup.addProgram("dvsc/dvsc");
  dorvik::Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.dvscse = static_cast<int>(interval / 1s);
  setup.writeSettings(n);
  const std::string barePoller =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "bare_poller").string();
  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  dorvik::testing::BackgroundProcess bare(barePoller, {setup / "dorvik"}, setup / "bare.out");

  // Both past their first polls (driver loaded, first minute and the day's retention done).
  std::this_thread::sleep_for(3 * interval + 500ms);
  std::vector<Side> sides{Side("dvsc", dvsc->pid()), Side("bare poller (C)", bare.pid())};
  for (Side& side : sides) {
    side.nextSample = pollStart(side.pid, interval) + interval / 2;
  }
  for (Side& side : sides) {
    while (side.nextSample < Clock::now() + 10ms) side.nextSample += interval;  // found while the other was sought
  }
  // Both windows run at once, each read between two of its own polls, in the order their polls come.
  std::vector<Side*> order{&sides[0], &sides[1]};
  if (sides[1].nextSample < sides[0].nextSample) std::swap(order[0], order[1]);
  for (Side* side : order) {
    std::this_thread::sleep_until(side->nextSample);
    side->lastCpu = cpuNanoseconds(side->pid);
    side->nextSample += pollsPerWindow * interval;
  }
  for (int w = 0; w < windows; ++w) {
    for (Side* side : order) {
      std::this_thread::sleep_until(side->nextSample);
      const std::int64_t cpu = cpuNanoseconds(side->pid);
      side->cpuMsPerPoll.push_back(static_cast<double>(cpu - side->lastCpu) / 1e6 / pollsPerWindow);
      side->rssMb.push_back(statusMb(side->pid, "VmRSS"));
      side->lastCpu = cpu;
      side->nextSample += pollsPerWindow * interval;
    }
  }
  for (Side& side : sides) side.peakMb = statusMb(side.pid, "VmHWM");
  const std::string bareErrors = setup.readFile("bare.out.err"), dvscLog = setup.readFile("dvsc/dvsc.log");
  dvsc->stop();
  bare.stop();

  std::printf("idle polls side by side against one stand-in: %d windows of %d polls, %lld ms apart; load average %s\n",
              windows, pollsPerWindow, static_cast<long long>(interval.count()), loadAverage().c_str());
  std::vector<double> ratios;
  for (int w = 0; w < windows; ++w) ratios.push_back(sides[0].cpuMsPerPoll[w] / sides[1].cpuMsPerPoll[w]);
  for (const Side& side : sides) {
    std::printf("%s\n", side.name);
    printSpread("CPU per poll", side.cpuMsPerPoll, "ms");
    printSpread("RSS at the window's end", side.rssMb, "MB");
    std::printf("  %-28s %6.2f MB\n", "peak RSS", side.peakMb);
  }
  printSpread("dvsc / bare poller CPU", ratios, "x (per window)");
  const bool rssHolds = sides[0].peakMb <= kRssGoalMb;
  const bool cpuHolds = spread(sides[0].cpuMsPerPoll).median <= kCpuGoalMs;
  std::printf("goal dvsc idle RSS <= %.0f MB (peak): %s (%.2f MB)\n", kRssGoalMb, rssHolds ? "holds" : "FAILS",
              sides[0].peakMb);
  std::printf("goal dvsc <= %.0f ms CPU per poll (median): %s (%.2f ms)\n", kCpuGoalMs, cpuHolds ? "holds" : "FAILS",
              spread(sides[0].cpuMsPerPoll).median);
  // Idle means silent: a line in either log would mean the figures are not of idle polls.
  if (!bareErrors.empty()) std::printf("bare poller errors:\n%s", bareErrors.c_str());
  if (!dvscLog.empty()) std::printf("dvsc.log:\n%s", dvscLog.c_str());
  return 0;
}
