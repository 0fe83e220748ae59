// Builds the send list for 256 requested files from one directory whose FILES.BBS has 100,000
// lines, and prints its time as a ratio to one sequential read of that FILES.BBS through
// TextReader, measured in the same run. Rounds alternate between the two and the best time of
// each counts, so that a busy machine disturbs both alike.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "door/bbs/send_list.h"
#include "door/door.h"
#include "platform/text_file.h"
#include "tests/support/door_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;
constexpr int kRequests = 256;
constexpr int kRounds = 9;

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

template <typename F>
double Seconds(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  testing_support::DoorFixture fixture;
  testing_support::MakeHostDir(fixture.Host("FILES"));

  std::string files_bbs;
  for (int i = 0; i < kLines; ++i) {
    std::string name = FileName(i);
    name.resize(12, ' ');
    files_bbs += name + " [" + std::to_string(i % 50) + "] Description of file number " +
                 std::to_string(i) + ", a program for the BBS\r\n";
  }
  testing_support::WriteHostFile(fixture.Host("FILES/FILES.BBS"), files_bbs);

  // 255 files spread over the whole list, and one that FILES.BBS does not mention, so that the
  // file has to be read to its end.
  std::string requests;
  for (int i = 0; i < kRequests - 1; ++i) {
    const std::string name = FileName(i * (kLines / (kRequests - 1)));
    testing_support::WriteHostFile(fixture.Host("FILES/" + name), "archive");
    requests += "C:\\FILES\\" + name + "\r\n";
  }
  requests += "C:\\FILES\\MISSING.ZIP\r\n";
  testing_support::WriteHostFile(fixture.Host("BBS/FD$$$$$$.TMP"), requests);

  auto door = fixture.MakeDoor();
  if (testing_support::EndsWith([&] { door->PrepareRun(); })) return 1;
  door->run().RequestListFile = "C:\\BBS\\FD$$$$$$.TMP";

  std::array<std::uint8_t, door::kTextBufferSize> buffer{};
  std::size_t lines_read = 0;
  auto read_all = [&] {
    platform::TextReader reader{std::span<std::uint8_t>(buffer)};
    if (!reader.Open("C:\\FILES\\FILES.BBS").ok()) std::abort();
    std::string line;
    lines_read = 0;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      ++lines_read;
    }
    reader.Close();
  };
  auto build = [&] {
    if (testing_support::EndsWith([&] { door::BuildSendList(*door); })) std::abort();
  };

  double best_read = 1e9;
  double best_build = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    best_read = std::min(best_read, Seconds(read_all));
    best_build = std::min(best_build, Seconds(build));
  }
  // What one scan of FILES.BBS per requested file would cost: one full scan, times the files.
  const double one_scan = Seconds([&] {
    door::FindFilesBbsDescription("C:\\FILES", "MISSING.ZIP", std::span<std::uint8_t>(buffer));
  });

  std::printf("FILES.BBS: %zu lines, %zu bytes; %d requested files\n", lines_read, files_bbs.size(),
              kRequests);
  std::printf("sequential read:          %9.2f ms\n", best_read * 1e3);
  std::printf("send list:                %9.2f ms\n", best_build * 1e3);
  std::printf("a scan per file (est.):   %9.2f ms\n", one_scan * kRequests * 1e3);
  std::printf("ratio send list / read:   %9.2f\n", best_build / best_read);

  testing_support::EndsWith([&] { door->EndRun(""); });
  return 0;
}
