// Name resolution: 1,024 DOS names looked up (FileExists, as the door tests a name) in a
// directory of 10,000 files, once with upper-case host names (every name found as given) and
// once with lower-case host names (every name found only without regard to case), against
// stat(2) of the same 1,024 host files. Each round starts without directory indexes, as a
// fresh run does; CPU time of the thread, median of interleaved rounds.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files/files.h"
#include "platform/files/internal/dir_index.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kNames = 1024;
constexpr int kRounds = 9;

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

struct Area {
  std::vector<std::string> dos;   // C:\AREA\F0000123.ZIP
  std::vector<std::string> host;  // the host file each names
};

Area MakeArea(testing_support::ScopedTempDir& root, bool lower) {
  const std::string dir = root / (lower ? "area" : "AREA");
  testing_support::MakeHostDir(dir);
  Area area;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = FileName(i);
    if (lower) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    testing_support::WriteHostFile(dir + "/" + name, "x");
    if (i % (kFiles / kNames) == 0 && static_cast<int>(area.dos.size()) < kNames) {
      area.dos.push_back("C:\\AREA\\" + FileName(i));
      area.host.push_back(dir + "/" + name);
    }
  }
  return area;
}

double Resolve(const Area& area) {
  platform::internal::SetDirIndexing(true);  // nothing indexed yet, as in a fresh run
  const double start = bench::ThreadCpuSeconds();
  for (const std::string& name : area.dos) {
    if (!platform::FileExists(name)) std::abort();
  }
  return bench::ThreadCpuSeconds() - start;
}

double StatAll(const Area& area) {
  const double start = bench::ThreadCpuSeconds();
  struct stat st;
  for (const std::string& host : area.host) {
    if (::stat(host.c_str(), &st) != 0) std::abort();
  }
  return bench::ThreadCpuSeconds() - start;
}

}  // namespace

int main() {
  testing_support::ScopedTempDir upper_root;
  testing_support::ScopedTempDir lower_root;
  const Area upper = MakeArea(upper_root, false);
  const Area lower = MakeArea(lower_root, true);
  testing_support::ScopedDrives drives;

  auto in = [&](testing_support::ScopedTempDir& root, auto step) {
    drives.Map('C', root.path());
    return step();
  };
  const std::vector<double> m = bench::InterleavedMedians(
      kRounds, {[&] { return StatAll(upper); },
                [&] { return in(upper_root, [&] { return Resolve(upper); }); },
                [&] { return StatAll(lower); },
                [&] { return in(lower_root, [&] { return Resolve(lower); }); }});

  bench::PrintRow({"resolve 1,024 names among 10,000 files, upper-case host names", m[1] * 1e3,
                   "ms CPU", "stat(2) of the 1,024 host files", m[0] * 1e3, "", false});
  const double against_upper = m[3] / m[1];
  char goal[96];
  std::snprintf(goal, sizeof goal, "<= 1.5x upper-case (%.2fx)", against_upper);
  bench::PrintRow({"resolve 1,024 names among 10,000 files, lower-case host names", m[3] * 1e3,
                   "ms CPU", "stat(2) of the 1,024 host files", m[2] * 1e3, goal,
                   against_upper <= 1.5});
  return 0;
}
