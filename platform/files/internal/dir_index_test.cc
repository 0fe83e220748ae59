#include "platform/files/internal/dir_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::MakeHostDir;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

// The directory `source` mounted a second time at `target` (a bind mount) for the life of the
// object: one directory seen through two mount points. mounted() is false where mounting is not
// allowed; the test then skips.
class ScopedBindMount {
 public:
  ScopedBindMount(const std::string& source, const std::string& target) : target_(target) {
    MakeHostDir(target);
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~ScopedBindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  ScopedBindMount(const ScopedBindMount&) = delete;
  ScopedBindMount& operator=(const ScopedBindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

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

  // Gives a directory the modification time `seconds` from now (whole seconds when
  // `whole_seconds`): a file area last changed long ago, or stamped by another machine's clock.
  static void Stamp(const std::string& dir, long seconds, bool whole_seconds = false) {
    timespec times[2];
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[1]), 0);
    times[1].tv_sec += seconds;
    if (whole_seconds) times[1].tv_nsec = 0;
    times[0] = times[1];
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }
  // The drive's root and the area as a run finds them: last changed an hour ago.
  void Settle() {
    Stamp(dir_.path(), -3600);
    Stamp(Area(), -3600);
  }

  ScopedTempDir dir_;
  ScopedDrives drives_;
};

TEST_F(DirIndex, ManyLookupsListTheDirectoryOnce) {
  for (int i = 0; i < 300; ++i) Create("file" + std::to_string(i) + ".zip");
  Settle();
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

// What the program itself creates, renames and removes in an indexed directory is followed by
// its index: a file area of thousands of files is not listed again for every upload placed in
// it. A change by another program made before or after one of its own is still seen at the next
// lookup.
TEST_F(DirIndex, ItsOwnChangesAreFollowedWithoutAListing) {
  for (int i = 0; i < 50; ++i) Create("file" + std::to_string(i) + ".zip");
  Settle();
  EXPECT_EQ(Resolved("FILE0.ZIP"), "file0.zip");
  struct Step {
    const char* what;
    std::function<void(DirIndex&)> change;
    const char* asked;
    const char* resolved;
    bool listed;  // the area was listed again
  };
  auto own = [](Status status) { ASSERT_TRUE(status.ok()) << status.ToString(); };
  const Step steps[] = {
      {"created",
       [&](DirIndex&) {
         DosFile f;
         own(f.CreateNew("C:\\AREA\\NEW.ZIP"));
       },
       "new.zip", "NEW.ZIP", false},
      {"renamed", [&](DirIndex&) { own(RenameFile("C:\\AREA\\FILE1.ZIP", "C:\\AREA\\ONE.ZIP")); },
       "FILE1.ZIP", "FILE1.ZIP", false},
      {"renamed to", [](DirIndex&) {}, "one.zip", "ONE.ZIP", false},
      {"erased", [&](DirIndex&) { own(EraseFile("C:\\AREA\\FILE2.ZIP")); }, "FILE2.ZIP",
       "FILE2.ZIP", false},
      {"a directory made", [&](DirIndex&) { own(MakeDir("C:\\AREA\\SUB")); }, "sub", "SUB", false},
      {"another program's, then ours",
       [&](DirIndex& t) {
         t.Create("Other.zip");
         own(EraseFile("C:\\AREA\\FILE3.ZIP"));
       },
       "OTHER.ZIP", "Other.zip", true},
      {"ours, then another program's",
       [&](DirIndex& t) {
         own(EraseFile("C:\\AREA\\FILE4.ZIP"));
         t.Create("Late.zip");
       },
       "LATE.ZIP", "Late.zip", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*this);
    const std::size_t before = internal::DirListingsForLookups();
    EXPECT_EQ(Resolved(step.asked), step.resolved);
    EXPECT_EQ(internal::DirListingsForLookups() - before, step.listed ? 1u : 0u);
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

// An index is trusted only when its directory's last change lies further back than one step of
// the directory's timestamps: a change in the same step would leave the stamp as it was. Until
// then every lookup lists the directory again.
TEST_F(DirIndex, ADirectoryChangedWithinOneTimestampStepIsListedAgain) {
  Create("late.zip");
  struct Row {
    const char* what;
    long seconds;
    bool whole_seconds;
    std::size_t listings;  // of the area, for three lookups
  };
  const Row rows[] = {
      {"changed an hour ago", -3600, false, 1},
      {"stamped ahead of this clock (another machine's)", 3600, false, 3},
      {"whole-second stamps, changed this second", 0, true, 3},
      {"whole-second stamps, changed an hour ago", -3600, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    internal::SetDirIndexing(true);
    Settle();
    Stamp(Area(), row.seconds, row.whole_seconds);
    const std::size_t before = internal::DirListingsForLookups();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Resolved("LATE.ZIP"), "late.zip");
    // The drive's root is listed once: AREA is not its exact name.
    EXPECT_EQ(internal::DirListingsForLookups() - before, 1 + row.listings);
  }
}

// One directory seen through two mount points, as nodes on two machines see a shared BBS tree:
// what is changed through the second is seen by the next lookup through the first, though the
// index of the first was trusted.
TEST_F(DirIndex, ChangesThroughAnotherMountPointAreSeen) {
  ScopedBindMount other(Area(), dir_ / "other");
  if (!other.mounted()) GTEST_SKIP() << "bind mounts are not allowed here";
  const std::string there = dir_ / "other";
  Create("one.zip");
  Create("two.zip");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* asked;
    const char* resolved;
  };
  const Step steps[] = {
      {"created", [&] { WriteHostFile(there + "/new.zip", "x"); }, "NEW.ZIP", "new.zip"},
      {"removed", [&] { ASSERT_EQ(::unlink((there + "/one.zip").c_str()), 0); }, "ONE.ZIP",
       "ONE.ZIP"},
      {"renamed",
       [&] { ASSERT_EQ(::rename((there + "/two.zip").c_str(), (there + "/Two.zip").c_str()), 0); },
       "TWO.ZIP", "Two.zip"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Settle();
    Resolved(step.asked);  // listed afresh, and trusted from here on
    const std::size_t listed = internal::DirListingsForLookups();
    Resolved(step.asked);
    ASSERT_EQ(internal::DirListingsForLookups(), listed) << "the index is in use";
    step.change();
    EXPECT_EQ(Resolved(step.asked), step.resolved);
  }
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
