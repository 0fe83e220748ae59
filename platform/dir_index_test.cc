#include "platform/dir_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "platform/paths.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::MakeHostDir;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

class DirIndex : public ::testing::Test {
 public:
  DirIndex() {
    internal::SetDirIndexing(true);
    drives_.Map('C', dir_.path());
    MakeHostDir(dir_ / "area");
  }
  ~DirIndex() override { internal::SetDirIndexing(true); }

  // The host name that the DOS name AREA\<name> resolves to, below the area directory.
  std::string Resolved(const std::string& name) {
    std::string host;
    EXPECT_TRUE(ResolvePath("C:\\AREA\\" + name, host).ok());
    return host.substr(Area().size() + 1);
  }
  std::string Area() const { return dir_ / "area"; }
  // Files made by "another program": host calls the door's code never sees.
  void Create(const std::string& name) { WriteHostFile(Area() + "/" + name, "x"); }
  void Remove(const std::string& name) { ASSERT_EQ(::unlink((Area() + "/" + name).c_str()), 0); }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((Area() + "/" + from).c_str(), (Area() + "/" + to).c_str()), 0);
  }

  ScopedTempDir dir_;
  ScopedDrives drives_;
};

TEST_F(DirIndex, ManyLookupsListTheDirectoryOnce) {
  for (int i = 0; i < 300; ++i) Create("file" + std::to_string(i) + ".zip");
  Resolved("FILE0.ZIP");  // the drive root and the area are indexed from here on
  const std::size_t before = internal::DirListingsForLookups();
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Resolved("FILE" + std::to_string(i) + ".ZIP"), "file" + std::to_string(i) + ".zip");
    ASSERT_EQ(Resolved("NEW" + std::to_string(i) + ".ZIP"), "NEW" + std::to_string(i) + ".ZIP");
  }
  EXPECT_EQ(internal::DirListingsForLookups(), before);
}

// Every change another program makes after the directory was indexed shows in the next lookup.
TEST_F(DirIndex, ChangesByOtherProgramsAreSeenAtOnce) {
  Create("old.zip");
  EXPECT_EQ(Resolved("OLD.ZIP"), "old.zip");
  struct Step {
    const char* what;
    std::function<void(DirIndex&)> change;
    const char* asked;
    const char* resolved;
  };
  const Step steps[] = {
      {"created", [](DirIndex& t) { t.Create("new.zip"); }, "NEW.ZIP", "new.zip"},
      {"removed", [](DirIndex& t) { t.Remove("old.zip"); }, "OLD.ZIP", "OLD.ZIP"},
      {"renamed away", [](DirIndex& t) { t.Rename("new.zip", "moved.zip"); }, "NEW.ZIP", "NEW.ZIP"},
      {"renamed to", [](DirIndex&) {}, "MOVED.ZIP", "moved.zip"},
      {"a smaller variant", [](DirIndex& t) { t.Create("Moved.zip"); }, "MOVED.ZIP", "Moved.zip"},
      {"the exact name", [](DirIndex& t) { t.Create("MOVED.ZIP"); }, "MOVED.ZIP", "MOVED.ZIP"},
      {"exact name gone", [](DirIndex& t) { t.Remove("MOVED.ZIP"); }, "MOVED.ZIP", "Moved.zip"},
      {"a directory", [](DirIndex& t) { MakeHostDir(t.Area() + "/sub"); }, "SUB", "sub"},
  };
  for (const Step& step : steps) {
    step.change(*this);
    EXPECT_EQ(Resolved(step.asked), step.resolved) << step.what;
  }
}

TEST_F(DirIndex, ADirectoryReplacedUnderTheSameNameIsListedAfresh) {
  Create("first.zip");
  EXPECT_EQ(Resolved("FIRST.ZIP"), "first.zip");
  // The whole area moves away and a new one takes its name: the path now names another
  // directory, which the old one's changes never described.
  ASSERT_EQ(::rename(Area().c_str(), (dir_ / "old-area").c_str()), 0);
  MakeHostDir(Area());
  Create("second.zip");
  EXPECT_EQ(Resolved("FIRST.ZIP"), "FIRST.ZIP");
  EXPECT_EQ(Resolved("SECOND.ZIP"), "second.zip");
  // And a parent of it moving: the same.
  MakeHostDir(dir_ / "top");
  drives_.Map('D', dir_ / "top");
  MakeHostDir(dir_ / "top/area");
  WriteHostFile(dir_ / "top/area/one.zip", "1");
  std::string host;
  ASSERT_TRUE(ResolvePath("D:\\AREA\\ONE.ZIP", host).ok());
  EXPECT_EQ(host, dir_ / "top/area/one.zip");
  ASSERT_EQ(::rename((dir_ / "top/area").c_str(), (dir_ / "top/gone").c_str()), 0);
  MakeHostDir(dir_ / "top/area");
  ASSERT_TRUE(ResolvePath("D:\\AREA\\ONE.ZIP", host).ok());
  EXPECT_EQ(host, dir_ / "top/area/ONE.ZIP");
}

// More changes than the kernel keeps reports of: the index is dropped, never trusted.
TEST_F(DirIndex, LostReportsMakeTheDirectoryListedAgain) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 16384;
  limit_file >> limit;
  if (limit > 100000) GTEST_SKIP() << "the kernel keeps too many reports to overflow here";
  EXPECT_EQ(Resolved("LATE.ZIP"), "LATE.ZIP");
  for (long i = 0; i < limit + 10; ++i) {
    const std::string path = Area() + "/f" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Create("late.zip");
  EXPECT_EQ(Resolved("LATE.ZIP"), "late.zip");
  EXPECT_EQ(Resolved("F" + std::to_string(limit)), "f" + std::to_string(limit));
}

// A random mix of changes and lookups gives, with the index, exactly what listing the directory
// for every lookup gives.
TEST_F(DirIndex, SameAnswersAsListingEveryTime) {
  std::mt19937 random(11);
  const std::string letters = "aAbB";
  auto name = [&] {
    std::string s;
    for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i) s += letters[random() % 4];
    return s;
  };
  std::set<std::string> present;
  for (int step = 0; step < 3000; ++step) {
    const std::string n = name();
    switch (random() % 4) {
      case 0:
        Create(n);
        present.insert(n);
        break;
      case 1:
        if (present.erase(n)) Remove(n);
        break;
      case 2:
        if (present.count(n)) {
          const std::string to = name();
          Rename(n, to);
          present.erase(n);
          present.insert(to);
        }
        break;
      default: {
        std::string expected = Folded(n);
        if (present.count(expected) == 0) {
          for (const std::string& candidate : present) {
            if (Folded(candidate) == Folded(n)) {
              expected = candidate;
              break;
            }
          }
        }
        ASSERT_EQ(Resolved(Folded(n)), expected) << "step " << step;
      }
    }
  }
}

TEST_F(DirIndex, WithoutIndexesTheAnswersStayTheSame) {
  Create("abc.zip");
  Create("ABC.zip");
  internal::SetDirIndexing(false);
  // Each lookup lists the directories again (the drive's root for AREA, then the area).
  const std::size_t before = internal::DirListingsForLookups();
  EXPECT_EQ(Resolved("ABC.ZIP"), "ABC.zip");
  const std::size_t once = internal::DirListingsForLookups();
  EXPECT_EQ(Resolved("ABC.ZIP"), "ABC.zip");
  EXPECT_EQ(once - before, 2u);
  EXPECT_EQ(internal::DirListingsForLookups() - once, 2u);
}

}  // namespace
}  // namespace platform
