// The send list for 256 requested files of one directory whose FILES.BBS has 100,000 and then
// 1,000,000 lines, against one raw read(2) pass over the same FILES.BBS (128 KiB at a time, as
// cat reads): the whole send list (with the size of every requested file, as UserInfoMode "F"
// wants it), and its FILES.BBS lookup alone. CPU time of the calling thread, median of
// interleaved rounds; every pass starts with the CPU caches cleared, the file in the page cache.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "door/bbs/build_send_list.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/dir_index.h"
#include "platform/heap.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr int kRequests = 256;
constexpr std::size_t kRawBlock = 128 * 1024;

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

double RawReadSeconds(const std::string& host_path) {
  static std::vector<char> buffer(kRawBlock);
  bench::ClearCpuCaches();
  const double start = bench::ThreadCpuSeconds();
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return bench::ThreadCpuSeconds() - start;
}

void Measure(int lines, int rounds) {
  testing_support::DoorFixture fixture;
  testing_support::MakeHostDir(fixture.Host("FILES"));
  std::string files_bbs;
  for (int i = 0; i < lines; ++i) {
    std::string name = FileName(i);
    name.resize(12, ' ');
    files_bbs += name + " [" + std::to_string(i % 50) + "] Description of file number " +
                 std::to_string(i) + ", a program for the BBS\r\n";
  }
  const std::string files_bbs_path = fixture.Host("FILES/FILES.BBS");
  testing_support::WriteHostFile(files_bbs_path, files_bbs);
  const std::size_t bytes = files_bbs.size();
  std::string().swap(files_bbs);

  // 255 files spread over the whole list, and one that FILES.BBS does not mention, so that the
  // file is read to its end.
  std::string requests;
  for (int i = 0; i < kRequests - 1; ++i) {
    const std::string name = FileName(i * (lines / (kRequests - 1)));
    testing_support::WriteHostFile(fixture.Host("FILES/" + name), "archive");
    requests += "C:\\FILES\\" + name + "\r\n";
  }
  requests += "C:\\FILES\\MISSING.ZIP\r\n";
  testing_support::WriteHostFile(fixture.Host("BBS/FD$$$$$$.TMP"), requests);

  auto door = fixture.MakeDoor();
  if (testing_support::EndsWith([&] { PrepareRun(*door); })) std::abort();
  door->run().RequestListFile = "C:\\BBS\\FD$$$$$$.TMP";

  std::vector<std::string> names;
  for (int i = 0; i < kRequests - 1; ++i) names.push_back(FileName(i * (lines / (kRequests - 1))));
  names.push_back("MISSING.ZIP");

  const std::vector<double> medians = bench::InterleavedMedians(
      rounds, {[&] { return RawReadSeconds(files_bbs_path); },
               [&] {
                 platform::internal::SetDirIndexing(true);  // as a fresh run finds it
                 bench::ClearCpuCaches();
                 const double start = bench::ThreadCpuSeconds();
                 if (testing_support::EndsWith([&] { door::BuildSendList(*door); })) std::abort();
                 return bench::ThreadCpuSeconds() - start;
               },
               [&] {
                 platform::internal::SetDirIndexing(true);
                 bench::ClearCpuCaches();
                 const double start = bench::ThreadCpuSeconds();
                 const std::vector<std::string> found =
                     door::FindFilesBbsDescriptions("C:\\FILES", names);
                 return bench::ThreadCpuSeconds() - start;
               }});
  testing_support::EndsWith([&] { EndRun(*door, ""); });

  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, " lines (%.1f MB)", static_cast<double>(bytes) / 1e6);
  const std::string size = (lines == 100000 ? "100,000" : "1,000,000") + std::string(megabytes);
  const std::string baseline = "read(2) of that FILES.BBS, 128 KiB blocks";
  bench::PrintRow({"send list, 256 requests with their sizes, FILES.BBS of " + size,
                   medians[1] * 1e3, "ms CPU", baseline, medians[0] * 1e3, "<= 2x baseline",
                   medians[1] <= 2 * medians[0]});
  bench::PrintRow({"FILES.BBS lookup of the 256 names alone, " + size, medians[2] * 1e3, "ms CPU",
                   baseline, medians[0] * 1e3, "<= 2x baseline", medians[2] <= 2 * medians[0]});
}

}  // namespace

int main() {
  platform::KeepFreedHeap();  // as uld's main does
  Measure(100000, 9);
  Measure(1000000, 5);
  return 0;
}
