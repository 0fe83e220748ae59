// Whole runs of the built door (release build) in scratch BBS trees, with the Bimodem stand-in
// and the scripted caller on a socket pair, as the end-to-end tests run it. CPU time and peak
// resident memory of the door process (with the stand-in it waits for), medians of interleaved
// runs. A figure for one part of a run is the difference between two runs that differ only in
// that part.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedTempDir;

// The programs run: those of this build, or those of another build named by ULD_BENCH_PROGRAMS
// (a bin directory), to put figures of two versions side by side.
const std::string kBuilt =
    std::getenv("ULD_BENCH_PROGRAMS") ? std::getenv("ULD_BENCH_PROGRAMS") : ULD_BINARY_DIR;
constexpr int kRounds = 5;

void Must(bool ok) {
  if (!ok) std::abort();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

// A BBS tree with the door installed for it.
struct Bbs {
  Bbs() {
    tree.InstallStandin(kBuilt + "/bimodem_standin");
    Must(testing_support::InstallDoor(kBuilt + "/uld", tree.Config(), program));
  }

  enum class Listing { kEveryFile, kRequestedFiles };
  enum class Present { kEveryFile, kRequestedFiles };
  // A file area `dir` (host name as given) of `files` files with a FILES.BBS line for each (or
  // only for the requested ones), and a request list of `requests` of them spread over it (the
  // last one missing from the area). The files themselves exist (or only the requested ones).
  void Area(const std::string& dir, bool lower, int files, int requests,
            Listing listing = Listing::kEveryFile, Present present = Present::kEveryFile) {
    testing_support::MakeHostDir(tree.Host(dir));
    std::string list;
    std::vector<std::string> wanted;
    const int step = requests > 1 ? files / requests : files;
    for (int i = 0; i < files; ++i) {
      const bool requested = i % step == 0 && i / step + 1 < requests;
      const std::string name = lower ? Lower(FileName(i)) : FileName(i);
      if (requested || present == Present::kEveryFile) {
        testing_support::WriteHostFile(tree.Host(dir + "/" + name), "archive");
      }
      if (!requested && listing == Listing::kRequestedFiles) continue;
      std::string column = FileName(i);
      column.resize(12, ' ');
      list += column + " [" + std::to_string(i % 50) + "] Description of file number " +
              std::to_string(i) + ", a program for the BBS\r\n";
    }
    testing_support::WriteHostFile(tree.Host(dir + "/" + (lower ? "files.bbs" : "FILES.BBS")),
                                   list);
    const std::string dos_dir = "C:\\" + Upper(dir) + "\\";
    for (int i = 0; i + 1 < requests; ++i)
      wanted.push_back(dos_dir + FileName(i * (files / requests)));
    if (requests > 0) wanted.push_back(dos_dir + "MISSING.ZIP");
    tree.WriteRequestList(wanted);
  }
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  testing_support::SessionRun Run(const std::vector<std::string>& caller_args,
                                  const std::string& uploads = "") {
    testing_support::ProgramOptions options;
    options.cwd = tree.Host("BBS");
    options.env["ULD_DRIVE_C"] = c.path();
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (l != 'C') options.env[std::string("ULD_DRIVE_") + l] = std::nullopt;
    }
    options.env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
    options.env["STANDIN_RECORD"] = std::nullopt;
    options.env["STANDIN_UPLOADS"] = uploads.empty() ? std::optional<std::string>() : uploads;
    testing_support::Session session;
    session.Start(program, {"1", "2400", "@FD$$$$$$.TMP"}, options, kBuilt + "/scripted_caller",
                  caller_args, scratch.path());
    // The door's own peak (its rusage takes in the stand-in as well): its high-water mark, read
    // until it has ended.
    const std::string status = "/proc/" + std::to_string(session.door_pid()) + "/status";
    long own_peak = 0;
    for (bool running = true; running;) {
      std::ifstream in(status);
      std::string line;
      running = false;
      while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        own_peak = std::max(own_peak, std::atol(line.c_str() + 6));
        running = true;
      }
      ::usleep(200);
    }
    testing_support::SessionRun run = session.Finish();
    last_own_peak_kb = own_peak;
    Must(run.door.exit_code == 0);
    return run;
  }

  ScopedTempDir c;
  ScopedTempDir bin;
  ScopedTempDir scratch;
  testing_support::BbsTree tree{c.path()};
  std::string program = bin / "uld";
  long last_own_peak_kb = 0;  // of the last run
};

double CpuOf(const testing_support::ProgramRun& run) {
  return run.cpu_seconds;
}

// A program that does nothing: the floor of every whole-program figure.
testing_support::ProgramRun EmptyProgram() {
  return testing_support::RunProgram(bench::BuiltProgram("empty_program"), {}, {});
}

void Memory() {
  Bbs bbs;
  bbs.Area("area", true, 10000, 1024);
  long peak = 0;
  long empty = 0;
  for (int i = 0; i < 3; ++i) {
    bbs.Run({});
    peak = std::max(peak, bbs.last_own_peak_kb);  // the door's, not the stand-in's
    empty = std::max(empty, EmptyProgram().peak_rss_kb);
  }
  bench::PrintRow({"whole session, 1,024 requests: peak resident memory",
                   static_cast<double>(peak) / 1024, "MiB", "an empty C++ program",
                   static_cast<double>(empty) / 1024, "< 4 MiB", peak < 4096});
}

void Requests() {
  Bbs upper;
  upper.Area("AREA", false, 10000, 1024);
  Bbs lower;
  lower.Area("area", true, 10000, 1024);
  const std::vector<double> m = bench::InterleavedMedians(
      kRounds, {[] { return CpuOf(EmptyProgram()); }, [&] { return CpuOf(upper.Run({}).door); },
                [&] { return CpuOf(lower.Run({}).door); }});
  bench::PrintRow({"whole session, 1,024 requests, 10,000 files, upper-case host names", m[1] * 1e3,
                   "ms CPU", "an empty C++ program", m[0] * 1e3, "", false});
  const double against_upper = m[2] / m[1];
  char goal[96];
  std::snprintf(goal, sizeof goal, "<= 1.5x upper-case (%.2fx)", against_upper);
  bench::PrintRow({"whole session, 1,024 requests, 10,000 files, lower-case host names", m[2] * 1e3,
                   "ms CPU", "an empty C++ program", m[0] * 1e3, goal, against_upper <= 1.5});
}

// The part of a run that grows with FILES.BBS: the same 256 requests against a FILES.BBS of
// 1,000,000 lines (75 MB) and against one that lists only the requested files, against one
// read(2) pass over the big FILES.BBS in this process. (With 100,000 lines the difference is
// smaller than the spread of whole runs on a shared machine.)
void SendList() {
  constexpr int kLines = 1000000;
  Bbs with;
  with.Area("FILES", false, kLines, 256, Bbs::Listing::kEveryFile, Bbs::Present::kRequestedFiles);
  Bbs without;
  without.Area("FILES", false, kLines, 256, Bbs::Listing::kRequestedFiles,
               Bbs::Present::kRequestedFiles);
  const std::string files_bbs = with.tree.Host("FILES/FILES.BBS");
  auto read_pass = [&] {
    static std::vector<char> buffer(128 * 1024);
    const double start = bench::ThreadCpuSeconds();
    const int fd = ::open(files_bbs.c_str(), O_RDONLY | O_CLOEXEC);
    Must(fd >= 0);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return bench::ThreadCpuSeconds() - start;
  };
  // The difference of two whole runs spreads as whole runs do: more rounds steady its median.
  const std::vector<double> m = bench::InterleavedMedians(
      4 * kRounds + 1, {read_pass, [&] { return CpuOf(without.Run({}).door); },
                        [&] { return CpuOf(with.Run({}).door); }});
  const double lookup = m[2] - m[1];
  bench::PrintRow({"whole session: 256 requests, FILES.BBS of 1,000,000 lines instead of 256",
                   lookup * 1e3, "ms CPU", "read(2) of that FILES.BBS, 128 KiB blocks", m[0] * 1e3,
                   "<= 2x baseline", lookup <= 2 * m[0]});
}

void Uploads() {
  constexpr int kUploads = 50;
  std::string uploads;
  for (int i = 0; i < kUploads; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%07d.ZIP", i);
    uploads += std::string(uploads.empty() ? "" : ";") + name + "=2048=An upload for the bench";
  }
  Bbs empty;
  Bbs full;
  std::string full_list;
  for (int i = 0; i < 10000; ++i) {
    const std::string name = Lower(FileName(i));
    testing_support::WriteHostFile(full.tree.Host("UP/" + name), "old upload");
    full_list += name + "  An older upload\r\n";
  }
  testing_support::WriteHostFile(full.tree.Host("UP/files.bbs"), full_list);
  auto run = [&](Bbs& bbs, bool with_uploads) {
    const double cpu = CpuOf(bbs.Run({}, with_uploads ? uploads : "").door);
    // The upload directory as it was, for the next run.
    for (int i = 0; i < kUploads && with_uploads; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "U%07d.ZIP", i);
      ::unlink(bbs.tree.Host(std::string("UP/") + name).c_str());
    }
    if (&bbs == &full) {
      testing_support::WriteHostFile(full.tree.Host("UP/files.bbs"), full_list);
    } else {
      ::unlink(bbs.tree.Host("UP/FILES.BBS").c_str());
    }
    return cpu;
  };
  const std::vector<double> m = bench::InterleavedMedians(
      kRounds + 2, {[&] { return run(empty, false); }, [&] { return run(empty, true); },
                    [&] { return run(full, false); }, [&] { return run(full, true); }});
  const double per_empty = (m[1] - m[0]) / kUploads;
  const double per_full = (m[3] - m[2]) / kUploads;
  bench::PrintRow({"whole session: per upload, empty upload directory", per_empty * 1e3, "ms CPU",
                   "an empty C++ program", CpuOf(EmptyProgram()) * 1e3, "", false});
  const double against_empty = per_full / per_empty;
  char goal[96];
  std::snprintf(goal, sizeof goal, "<= 1.5x empty directory (%.2fx)", against_empty);
  bench::PrintRow({"whole session: per upload, 10,000 files in the upload directory",
                   per_full * 1e3, "ms CPU", "an empty C++ program", CpuOf(EmptyProgram()) * 1e3,
                   goal, against_empty <= 1.5});
}

double RawFloodSeconds() {
  int sv[2];
  Must(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string flood(1 << 20, 'x');
    std::size_t done = 0;
    while (done < flood.size()) {
      const ssize_t n = ::write(sv[0], flood.data() + done, flood.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  char buf[4096];
  std::size_t got = 0;
  const double start = bench::ProcessCpuSeconds();
  while (got < (1u << 20)) {
    const ssize_t n = ::read(sv[1], buf, sizeof buf);
    Must(n > 0);
    got += static_cast<std::size_t>(n);
  }
  const double seconds = bench::ProcessCpuSeconds() - start;
  ::waitpid(pid, nullptr, 0);
  ::close(sv[0]);
  ::close(sv[1]);
  return seconds;
}

void Flood() {
  Bbs bbs;
  const std::string upload = "UPLOAD.ZIP=2048=An upload for the bench";
  auto run = [&](bool flood) {
    std::vector<std::string> args;
    if (flood) args = {"--flood", std::to_string(1 << 20)};
    const double cpu = CpuOf(bbs.Run(args, upload).door);
    ::unlink(bbs.tree.Host("UP/UPLOAD.ZIP").c_str());
    ::unlink(bbs.tree.Host("UP/FILES.BBS").c_str());
    return cpu;
  };
  const std::vector<double> m = bench::InterleavedMedians(
      kRounds,
      {[] { return RawFloodSeconds(); }, [&] { return run(false); }, [&] { return run(true); }});
  const double flood = m[2] - m[1];
  bench::PrintRow({"whole session: CPU to absorb a 1 MiB flood at a prompt", flood * 1e3, "ms CPU",
                   "read(2) of the 1 MiB from a socket pair, 4 KiB blocks", m[0] * 1e3, "< 200 ms",
                   flood < 0.2});
}

}  // namespace

int main() {
  Memory();
  Requests();
  SendList();
  Uploads();
  Flood();
  return 0;
}
