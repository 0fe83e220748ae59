// The send list for 256 requested files of one directory whose FILES.BBS has 100,000 and then
// 1,000,000 lines, and its FILES.BBS lookup alone, against one raw read(2) pass over the same
// FILES.BBS (128 KiB at a time, as cat reads). The send list also writes itself (256 records, in
// one write(2) at the least) and, with UserInfoMode "F", takes the size of every requested file
// (one stat(2) each at the least): their baselines add that work to the read. CPU time of the
// calling thread, median of interleaved rounds; every pass starts with the CPU caches cleared,
// the file in the page cache.
// A third FILES.BBS is shaped like those of real BBSes: 200,000 lines of random 8.3 names with
// mixed-case descriptions of 20 to 45 characters, some of them going on in continuation lines, a
// fifth of the lines in capitals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "door/bbs/files_bbs_descriptions.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "door/transfer/bimodem/build_send_list.h"
#include "platform/files/internal/dir_index.h"
#include "platform/memory/heap.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr int kRequests = 256;
constexpr std::size_t kRawBlock = 128 * 1024;
constexpr std::size_t kSendListBytes = kRequests * door::kSendListRecordSize;

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

// One raw pass over the file; then, when `written` is not empty, one write(2) of `bytes` bytes
// to that new file and a stat(2) of each of `sized`.
double RawReadSeconds(const std::string& host_path, const std::string& written = "",
                      std::size_t bytes = 0, const std::vector<std::string>& sized = {}) {
  static const std::vector<char> content(64 * 1024, 'r');
  static std::vector<char> buffer(kRawBlock);
  bench::ClearCpuCaches();
  const double start = bench::ThreadCpuSeconds();
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  if (!written.empty()) {
    const int out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, content.data(), bytes) != static_cast<ssize_t>(bytes)) std::abort();
    ::close(out);
  }
  for (const std::string& path : sized) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) std::abort();
  }
  return bench::ThreadCpuSeconds() - start;
}

// A FILES.BBS and the names of the files it lists, in its order.
struct FilesBbs {
  std::string text;
  std::vector<std::string> names;
};

// Names F0000000.ZIP on, each with one line of the same description.
FilesBbs Uniform(int lines) {
  FilesBbs f;
  for (int i = 0; i < lines; ++i) {
    f.names.push_back(FileName(i));
    std::string name = f.names.back();
    name.resize(12, ' ');
    f.text += name + " [" + std::to_string(i % 50) + "] Description of file number " +
              std::to_string(i) + ", a program for the BBS\r\n";
  }
  return f;
}

// As real ones are: random 8.3 names (distinct; 3 to 8 letters and digits, most with a
// three-character extension), mixed-case descriptions of 20 to 45 characters
// of words, one file in eight with a continuation line (blanks, then more text), one line in
// five in capitals.
FilesBbs Realistic(int lines) {
  std::mt19937 random(1990);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  static const char* const kWords[] = {
      "Utility", "for",  "the",     "BBS",   "sysop",    "Game",    "version",   "with",
      "source",  "ANSI", "editor",  "door",  "fast",     "archive", "Shareware", "new",
      "files",   "list", "support", "modem", "terminal", "v2.1",    "DOS",       "update"};
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<std::string> used;
  FilesBbs f;
  int written = 0;
  while (written < lines) {
    std::string name;
    do {
      name.clear();
      for (int i = pick(3, 8); i > 0; --i) name += letters[pick(0, 35)];
      const int ext = pick(0, 9) == 0 ? 0 : 3;  // most have an extension
      if (ext > 0) name += '.';
      for (int i = 0; i < ext; ++i) name += letters[pick(0, 35)];
    } while (!used.insert(name).second);
    f.names.push_back(name);
    auto description = [&] {
      const std::size_t length = static_cast<std::size_t>(pick(20, 45));
      std::string d;
      while (d.size() < length) d += std::string(d.empty() ? "" : " ") + kWords[pick(0, 23)];
      d.resize(length);
      return d;
    };
    const bool capitals = pick(0, 4) == 0;
    std::string line = name;
    line.resize(13, ' ');
    line += description();
    if (capitals) {
      for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    f.text += line + "\r\n";
    ++written;
    if (pick(0, 7) == 0 && written < lines) {
      f.text += std::string(31, ' ') + description() + "\r\n";
      ++written;
    }
  }
  return f;
}

// `goals`: the rows have the goal of two baselines; without, they are figures to report.
void Measure(const std::string& size_name, const FilesBbs& listed, int rounds, bool goals = true) {
  testing_support::DoorFixture fixture;
  testing_support::MakeHostDir(fixture.Host("FILES"));
  const std::string files_bbs_path = fixture.Host("FILES/FILES.BBS");
  testing_support::WriteHostFile(files_bbs_path, listed.text);
  const std::size_t bytes = listed.text.size();

  // 255 files spread over the whole list, and one that FILES.BBS does not mention, so that the
  // file is read to its end.
  std::string requests;
  std::vector<std::string> host_files;
  std::vector<std::string> names;
  const std::size_t step = listed.names.size() / (kRequests - 1);
  for (int i = 0; i < kRequests - 1; ++i) {
    std::string name = listed.names[static_cast<std::size_t>(i) * step];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(name);
    host_files.push_back(fixture.Host("FILES/" + name));
    testing_support::WriteHostFile(host_files.back(), "archive");
    requests += "C:\\FILES\\" + name + "\r\n";
  }
  requests += "C:\\FILES\\MISSING.ZIP\r\n";
  names.push_back("MISSING.ZIP");
  testing_support::WriteHostFile(fixture.Host("BBS/FD$$$$$$.TMP"), requests);

  auto door = fixture.MakeDoor();
  if (testing_support::EndsWith([&] { PrepareRun(*door); })) std::abort();
  door->run().RequestListFile = "C:\\BBS\\FD$$$$$$.TMP";

  // The door reads its settings when it needs them: UserInfoMode is set for each pass.
  auto send_list = [&](char user_info_mode) {
    return [&fixture, &door, user_info_mode] {
      fixture.config.SetUserInfoMode(user_info_mode);
      platform::internal::SetDirIndexing(true);  // as a fresh run finds it
      bench::ClearCpuCaches();
      const double start = bench::ThreadCpuSeconds();
      if (testing_support::EndsWith(
              [&] { door::BuildSendList(*door, testing_support::BimodemFiles(*door)); }))
        std::abort();
      return bench::ThreadCpuSeconds() - start;
    };
  };
  // The baseline's own list, beside the door's.
  const std::string written = fixture.Host("BBS/RAW.PTH");
  const std::vector<double> medians = bench::InterleavedMedians(
      rounds, {[&] { return RawReadSeconds(files_bbs_path); },
               [&] { return RawReadSeconds(files_bbs_path, written, kSendListBytes); },
               [&] { return RawReadSeconds(files_bbs_path, written, kSendListBytes, host_files); },
               send_list('N'), send_list('F'),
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
  const std::string size = size_name + std::string(megabytes);
  const std::string baseline = "read(2) of that FILES.BBS, 128 KiB blocks";
  const double read = medians[0];
  const double read_write = medians[1];
  const double read_write_stat = medians[2];
  const std::string with_write = baseline + " + write(2) of the 62 KB list";
  const std::string goal = goals ? "<= 2x baseline" : "";
  bench::PrintRow({"send list, 256 requests, FILES.BBS of " + size, medians[3] * 1e3, "ms CPU",
                   with_write, read_write * 1e3, goal, medians[3] <= 2 * read_write});
  bench::PrintRow(
      {"send list, 256 requests with their sizes (UserInfoMode F), FILES.BBS of " + size,
       medians[4] * 1e3, "ms CPU", with_write + " + stat(2) of the 256 files",
       read_write_stat * 1e3, goal, medians[4] <= 2 * read_write_stat});
  bench::PrintRow({"FILES.BBS lookup of the 256 names alone, " + size, medians[5] * 1e3, "ms CPU",
                   baseline, read * 1e3, goal, medians[5] <= 2 * read});
}

}  // namespace

int main() {
  platform::KeepFreedHeap();  // as uld's main does
  Measure("100,000", Uniform(100000), 9);
  Measure("1,000,000", Uniform(1000000), 5);
  Measure("200,000 real-shaped", Realistic(200000), 9, false);
  return 0;
}
