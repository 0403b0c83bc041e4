// The benchmarks' way to run a program as a process of its own and measure it.
#pragma once
#include <string>
#include <vector>

namespace dorvik::bench {

// One program run to its end: exit code (-1 when it could not start or did not exit), wall time,
// CPU time (user and system) and the peak resident memory of its process.
struct ChildRun {
  int exitCode = -1;
  double seconds = 0, cpuSeconds = 0, peakMb = 0;
};

// Runs `args` (the program found on PATH unless it has a folder) with exactly the environment
// `env`, standard input from the file `input`, standard output and error into the file `output`.
ChildRun runChild(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input,
                  const std::string& output);

}  // namespace dorvik::bench
