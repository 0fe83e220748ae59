// What the benchmarks share: CPU time of a step, medians of interleaved rounds, a system-call
// counter, and the row format that `make bench` gathers into one table (scripts/bench).
//
// Every figure is printed next to a baseline measured in the same run: the physical work the
// figure cannot go below (a raw read(2) of the same file, stat(2) of the same names, one write(2)
// of the same bytes, an empty program), never another part of this project.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// CPU seconds (user and system) of the calling thread, and of the whole process.
double ThreadCpuSeconds();
double ProcessCpuSeconds();

// Runs every step `rounds` times, the steps taking turns (a b c a b c ...), so that a machine
// that gets busier or quieter meanwhile shifts them all alike; each step returns the figure of
// its round. Gives the median of each step's figures.
std::vector<double> InterleavedMedians(int rounds,
                                       const std::vector<std::function<double()>>& steps);

// Reads 64 MiB of other memory, so that the CPU caches hold nothing of what the next step reads
// (a door run finds FILES.BBS in the page cache, not in the CPU's caches).
void ClearCpuCaches();

// Counts the system calls of this process from Start to Stop, those of threads it starts in
// between included once they have ended (perf_event_open on the raw_syscalls:sys_enter
// tracepoint; needs root or a permissive perf_event_paranoid).
class SyscallCounter {
 public:
  SyscallCounter();
  ~SyscallCounter();
  bool available() const { return fd_ >= 0; }
  void Start();
  // The calls counted; -1 when counting is not available.
  long long Stop();

 private:
  int fd_ = -1;
};

// One row of the table.
struct Row {
  std::string figure;    // what was measured
  double value = 0;      // the figure
  std::string unit;      // "ms", "calls", "bytes", "MB" ...
  std::string baseline;  // the physical baseline, named
  double baseline_value = 0;
  std::string goal;  // the goal, in words ("<= 2x", "< 0.2 s"); empty: a figure for reference
  bool met = false;
};
// Prints the row as one tab-separated line starting with "ROW", for scripts/bench.
void PrintRow(const Row& row);

// The path of a built program beside the benchmarks (build-release/bin/<name>).
std::string BuiltProgram(const std::string& name);

}  // namespace bench
