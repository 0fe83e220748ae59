/*
 * Gives benchmarks their timing, repetition, cache clearing, system-call counting and row output.
 * A step reads a CPU clock before and after its work and returns the difference;
 * InterleavedMedians runs such steps in turn and reduces their figures to one each, which PrintRow
 * then writes out. A SyscallCounter holds one perf event from construction to destruction, and
 * Start and Stop bracket the counted stretch.
 */
#include "bench/bench_support.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace bench {
namespace {

double ClockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The tracepoint's number, from tracefs; -1 when it cannot be read.
long long SyscallTracepoint() {
  for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                           "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
    // A file that does not open fails the extraction as well, so both cases move on to the next
    // path.
    std::ifstream in(path);
    long long id = -1;
    if (in >> id) return id;
  }
  return -1;
}

}  // namespace

double ThreadCpuSeconds() {
  return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds() {
  return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

std::vector<double> InterleavedMedians(int rounds,
                                       const std::vector<std::function<double()>>& steps) {
  std::vector<std::vector<double>> figures(steps.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < steps.size(); ++i) figures[i].push_back(steps[i]());
  }
  std::vector<double> medians;
  for (std::vector<double>& f : figures) {
    std::sort(f.begin(), f.end());
    // With an even number of rounds this is the upper of the two middle figures: of 4 sorted
    // figures, index 2, the third smallest. No rounds give 0.
    medians.push_back(f.empty() ? 0 : f[f.size() / 2]);
  }
  return medians;
}

void ClearCpuCaches() {
  static std::unique_ptr<unsigned char[]> other(new unsigned char[64u << 20]());
  unsigned sum = 0;
  for (std::size_t i = 0; i < (64u << 20); i += 64) {
    // One write per 64-byte step, 1,048,576 in all, pulls the whole buffer through the caches.
    other[i] = static_cast<unsigned char>(other[i] + 1);
    sum += other[i];
  }
  // The empty asm takes sum as an input, so the compiler must compute it.
  asm volatile("" : : "r"(sum));
}

SyscallCounter::SyscallCounter() {
  const long long id = SyscallTracepoint();
  if (id < 0) return;
  perf_event_attr attr{};
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.size = sizeof attr;
  attr.config = static_cast<unsigned long long>(id);
  attr.disabled = 1;
  attr.inherit = 1;  // threads started later are counted too
  attr.exclude_hv = 1;
  // Pid 0 and CPU -1 follow the calling thread on any CPU; threads already running are not
  // counted. A refusal leaves fd_ at -1, which available() reports.
  fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

SyscallCounter::~SyscallCounter() {
  if (fd_ >= 0) ::close(fd_);
}

void SyscallCounter::Start() {
  if (fd_ < 0) return;
  ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
  ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
}

long long SyscallCounter::Stop() {
  if (fd_ < 0) return -1;
  ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  // Counting is already off here, so the read below does not add to its own result.
  long long count = 0;
  if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return -1;
  return count;
}

void PrintRow(const Row& row) {
  // Without a goal both last columns are "-", whatever met says.
  const bool has_goal = !row.goal.empty();
  std::printf("ROW\t%s\t%.4g\t%s\t%s\t%.4g\t%s\t%s\n", row.figure.c_str(), row.value,
              row.unit.c_str(), row.baseline.c_str(), row.baseline_value,
              has_goal ? row.goal.c_str() : "-",
              !has_goal ? "-"
              : row.met ? "yes"
                        : "NO");
  // Sends the row out at once, even into a pipe, so a later abort cannot lose it.
  std::fflush(stdout);
}

std::string BuiltProgram(const std::string& name) {
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/" + name;
}

}  // namespace bench
