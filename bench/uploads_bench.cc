// Per-upload cost: 40 arrivals taken in (placed under a free name, listed, logged, credited) into
// an empty upload directory and into one of 10,000 files with its 10,000-line FILES.BBS, against
// the durable minimum of placing a file: rename(2) into the directory, fsync(2) of the file and
// of the directory, and one appended line written and synced. CPU time of the thread per
// upload, median of interleaved rounds; each round starts without directory indexes, as a fresh
// run does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "door/upload/process_uploads.h"
#include "platform/files/internal/dir_index.h"
#include "tests/support/caller_fixture.h"

namespace {

constexpr int kArrivals = 40;
constexpr int kPresent = 10000;
constexpr int kRounds = 7;

std::string Arrival(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "U%07d.ZIP", i);
  return name;
}

void Must(bool ok) {
  if (!ok) std::abort();
}

struct Bench : testing_support::CallerFixture {
  Bench() {
    testing_support::MakeHostDir(Host("QUICKBBS"));
    testing_support::MakeHostDir(Host("EMPTY"));
    testing_support::MakeHostDir(Host("FULL"));
    std::string list;
    for (int i = 0; i < kPresent; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%07d.zip", i);  // as a Linux tool would name them
      testing_support::WriteHostFile(Host("FULL/") + name, "old upload");
      list += std::string(name) + "  An older upload\r\n";
    }
    full_list = list;
    testing_support::WriteHostFile(Host("FULL/files.bbs"), full_list);
    config.SetFileDoorUpdFile("C:\\QUICKBBS\\FILEDOOR.UPD");
    door = MakeCallerDoor();
    Must(!testing_support::EndsWith([&] { PrepareRun(*door); }));
    door::RunState& r = door->run();
    r.CallerName = "Joe Caller";
    r.UserNumber = 7;
    r.NoArchiveCredit = 100;
    r.AnsiColour = false;
  }

  // One run's uploads into `dir` ("EMPTY" or "FULL"), seconds of CPU per upload.
  double TakeIn(const std::string& dir) {
    for (int i = 0; i < kArrivals; ++i) {
      testing_support::WriteHostFile(Host("BBS/1467ADA5/") + Arrival(i), std::string(2048, 'u'));
    }
    door->run().UploadDir = "C:\\" + dir + "\\";
    platform::internal::SetDirIndexing(true);
    door::UploadOptions options;
    options.mode = door::UploadMode::kRecovered;  // nobody to ask: the figure is the door's own
    const double start = bench::ThreadCpuSeconds();
    Must(!testing_support::EndsWith([&] { door::ProcessUploads(*door, options); }));
    const double seconds = bench::ThreadCpuSeconds() - start;
    // The directory as it was, for the next round.
    for (int i = 0; i < kArrivals; ++i) Must(::unlink((Host(dir + "/") + Arrival(i)).c_str()) == 0);
    if (dir == "FULL") {
      testing_support::WriteHostFile(Host("FULL/files.bbs"), full_list);
    } else {
      Must(::unlink(Host("EMPTY/FILES.BBS").c_str()) == 0);
    }
    return seconds / kArrivals;
  }

  // The same number of files placed with nothing but the system calls that make it durable.
  double PlaceRaw() {
    const std::string from = Host("RAWFROM");
    const std::string to = Host("RAWTO");
    testing_support::MakeHostDir(from);
    testing_support::MakeHostDir(to);
    for (int i = 0; i < kArrivals; ++i) {
      testing_support::WriteHostFile(from + "/" + Arrival(i), std::string(2048, 'u'));
    }
    const double start = bench::ThreadCpuSeconds();
    const int dir_fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int list =
        ::open((to + "/FILES.BBS").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (int i = 0; i < kArrivals; ++i) {
      const std::string source = from + "/" + Arrival(i);
      const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
      Must(fd >= 0 && ::fsync(fd) == 0);
      ::close(fd);
      Must(::rename(source.c_str(), (to + "/" + Arrival(i)).c_str()) == 0);
      Must(::fsync(dir_fd) == 0);
      const std::string line = Arrival(i) + "      Not available, due to carrier lost\r\n";
      Must(::write(list, line.data(), line.size()) == static_cast<ssize_t>(line.size()));
      Must(::fsync(list) == 0);
    }
    ::close(list);
    ::close(dir_fd);
    const double seconds = bench::ThreadCpuSeconds() - start;
    for (int i = 0; i < kArrivals; ++i) ::unlink((to + "/" + Arrival(i)).c_str());
    ::unlink((to + "/FILES.BBS").c_str());
    return seconds / kArrivals;
  }

  std::string full_list;
  std::unique_ptr<door::Door> door;
};

}  // namespace

int main() {
  Bench bench;
  const std::vector<double> m = bench::InterleavedMedians(
      kRounds, {[&] { return bench.PlaceRaw(); }, [&] { return bench.TakeIn("EMPTY"); },
                [&] { return bench.TakeIn("FULL"); }});
  bench::PrintRow({"per upload, empty upload directory", m[1] * 1e3, "ms CPU",
                   "rename(2), fsync(2) of file and directory, a list line written and synced",
                   m[0] * 1e3, "", false});
  const double against_empty = m[2] / m[1];
  char goal[96];
  std::snprintf(goal, sizeof goal, "<= 1.5x empty directory (%.2fx)", against_empty);
  bench::PrintRow({"per upload, 10,000 files in the upload directory", m[2] * 1e3, "ms CPU",
                   "rename(2), fsync(2) of file and directory, a list line written and synced",
                   m[0] * 1e3, goal, against_empty <= 1.5});
  testing_support::EndsWith([&] { EndRun(*bench.door, ""); });
  return 0;
}
