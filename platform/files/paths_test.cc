// Tests of the drive map, the current directory and the mapping of DOS paths onto the host,
// against real temporary directories.
#include "platform/files/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::MakeHostDir;
using testing_support::ScopedCwd;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

std::string Show(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "(none)";
}

// ---------------------------------------------------------------------------------------------

struct DosNameRow {
  std::string name;
  bool valid;
};

void PrintTo(const DosNameRow& row, std::ostream* os) {
  *os << "IsDosName(\"" << row.name << "\") should be " << (row.valid ? "true" : "false");
}

TEST(PathsIsDosName, AcceptsOnlyEightDotThreeNames) {
  const DosNameRow rows[] = {
      {"A", true},
      {"README.TXT", true},
      {"12345678.123", true},
      {"A.B", true},
      {"FILE-1.ZIP", true},
      {"$$$.~~~", true},
      {"readme.txt", true},    // case is the host's business; the view upper-cases it
      {"\x80\x9a.TXT", true},  // code-page characters are allowed
      {"", false},
      {".", false},
      {"..", false},
      {".HIDDEN", false},
      {"123456789", false},      // name one too long
      {"123456789.TXT", false},  // name one too long, with extension
      {"ABC.DEFG", false},       // extension one too long
      {"A.", false},             // a dot needs an extension after it
      {"A.B.C", false},
      {"A B", false},
      {"A\tB", false},
      {std::string("A\0B", 3), false},
      {"A\x7f", false},
      {"A*", false},
      {"A?.TXT", false},
      {"A+B", false},
      {"A\\B", false},
      {"A/B", false},
      {"A:B", false},
      {"A;B", false},
      {"A,B", false},
      {"A=B", false},
      {"A[B", false},
      {"A]B", false},
      {"A|B", false},
      {"A<B", false},
      {"A>B", false},
      {"A\"B", false},
      {"ABC.T*T", false},
  };
  for (const DosNameRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(IsDosName(row.name), row.valid);
  }
}

// ---------------------------------------------------------------------------------------------

struct EnvRow {
  std::string label;
  std::vector<std::pair<std::string, std::string>> env;  // variable, value
  std::vector<std::pair<char, std::optional<std::string>>> roots;
};

struct SeparatorRow {
  const char* dir;
  const char* ready;
};

std::ostream& operator<<(std::ostream& os, const SeparatorRow& row) {
  return os << "WithTrailingSeparator(\"" << row.dir << "\") should be \"" << row.ready << "\"";
}

TEST(PathsWithTrailingSeparator, AddsABackslashUnlessTheDirectoryEndsInOne) {
  const SeparatorRow rows[] = {
      {"", ""},  // the current directory
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"C:\\UP", "C:\\UP\\"},
      {"C:\\UP\\", "C:\\UP\\"},
      {"C:/UP/", "C:/UP/"},  // the slash DOS also accepts
      {"C:/UP", "C:/UP\\"},
      {"UP", "UP\\"},
      {"\\", "\\"},
      {"C:\\UP.", "C:\\UP.\\"},  // near misses: no separator
      {"C:\\UP ", "C:\\UP \\"},
      {"C;", "C;\\"},
  };
  for (const SeparatorRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(WithTrailingSeparator(row.dir), row.ready);
  }
}

TEST(PathsDriveMap, ReadsRootsFromEnvironment) {
  const EnvRow rows[] = {
      {"nothing set: C: is the host root", {}, {{'C', "/"}, {'D', std::nullopt}}},
      {"one drive set: no default C:",
       {{"ULD_DRIVE_L", "/srv/bbs"}},
       {{'L', "/srv/bbs"}, {'l', "/srv/bbs"}, {'C', std::nullopt}}},
      {"trailing slashes dropped", {{"ULD_DRIVE_D", "/srv/bbs//"}}, {{'D', "/srv/bbs"}}},
      {"plain form", {{"ULD_DRIVE_D", "/srv//bbs/./files/../"}}, {{'D', "/srv/bbs"}}},
      {"the host root stays /", {{"ULD_DRIVE_E", "/"}}, {{'E', "/"}, {'C', std::nullopt}}},
      {"an empty value is not a mapping", {{"ULD_DRIVE_D", ""}}, {{'C', "/"}, {'D', std::nullopt}}},
      {"two drives", {{"ULD_DRIVE_A", "/a"}, {"ULD_DRIVE_Z", "/z"}}, {{'A', "/a"}, {'Z', "/z"}}},
      {"not a drive letter", {{"ULD_DRIVE_C", "/c"}}, {{'1', std::nullopt}, {'@', std::nullopt}}},
  };
  for (const EnvRow& row : rows) {
    SCOPED_TRACE(row.label);
    ScopedDrives drives;  // clears every ULD_DRIVE_* and restores them afterwards
    for (const auto& [name, value] : row.env) setenv(name.c_str(), value.c_str(), 1);
    DriveMap map = DriveMap::FromEnvironment();
    for (const auto& [letter, root] : row.roots) {
      SCOPED_TRACE(std::string("drive ") + letter);
      EXPECT_EQ(Show(map.Root(letter)), Show(root));
    }
  }
}

TEST(PathsDriveMap, SetTakesEitherCaseAndNormalizesRoot) {
  DriveMap map;
  map.Set('d', "/srv/files/");
  EXPECT_EQ(Show(map.Root('D')), Show(std::string("/srv/files")));
  EXPECT_EQ(Show(map.Root('d')), Show(std::string("/srv/files")));
  EXPECT_EQ(Show(map.Root('C')), Show(std::nullopt));
  // A relative root counts from the working directory of the moment.
  ScopedTempDir tmp;
  ScopedCwd cwd(tmp.path());
  map.Set('E', "bbs/./files");
  EXPECT_EQ(Show(map.Root('E')), Show(tmp / "bbs/files"));
}

struct ToDosRow {
  std::string host;
  std::optional<std::string> dos;
};

void PrintTo(const ToDosRow& row, std::ostream* os) {
  *os << "ToDos(\"" << row.host << "\") should be " << Show(row.dos);
}

TEST(PathsDriveMap, ToDosPicksLongestRootPrefix) {
  DriveMap map;
  map.Set('C', "/srv/bbs");
  map.Set('D', "/srv/bbs/files");
  const ToDosRow rows[] = {
      {"/srv/bbs", "C:\\"},
      {"/srv/bbs/", "C:\\"},
      {"/srv/bbs/node1", "C:\\NODE1"},
      {"/srv/bbs/Node1/work", "C:\\NODE1\\WORK"},
      {"/srv/bbs/files", "D:\\"},  // the longer root wins
      {"/srv/bbs/files/up", "D:\\UP"},
      {"/srv/bbs/filesx", "C:\\FILESX"},  // near miss: not below D's root
      {"/srv/bbsx", std::nullopt},        // near miss: not below C's root
      {"/srv", std::nullopt},
      {"/", std::nullopt},
      {"srv/bbs", std::nullopt},  // not absolute
  };
  for (const ToDosRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(Show(map.ToDos(row.host)), Show(row.dos));
  }
}

TEST(PathsDriveMap, ToDosWithHostRootAsC) {
  DriveMap map;
  map.Set('C', "/");
  const ToDosRow rows[] = {
      {"/", "C:\\"},
      {"/tmp/x", "C:\\TMP\\X"},
      {"/srv/bbs/files/", "C:\\SRV\\BBS\\FILES"},
  };
  for (const ToDosRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(Show(map.ToDos(row.host)), Show(row.dos));
  }
}

// ---------------------------------------------------------------------------------------------

// A drive C: in a fresh temporary directory with a small tree, and a drive D: beside it.
class PathsTree : public ::testing::Test {
 protected:
  PathsTree() {
    MakeHostDir(C("BBS/Files"));
    MakeHostDir(C("BBS/Node1"));
    MakeHostDir(C("Mixed"));
    MakeHostDir(tmp_ / "d");
    WriteHostFile(C("BBS/Files/ReadMe.txt"), "readme");
    WriteHostFile(C("Mixed/dup.txt"), "lower");
    WriteHostFile(C("Mixed/Dup.txt"), "capital");
    // Outside every drive: no DOS path may reach it.
    WriteHostFile(tmp_ / "secret.txt", "secret");
    drives_.Map('C', tmp_ / "c");
    drives_.Map('D', tmp_ / "d");
  }

  std::string C(const std::string& relative) const { return tmp_ / ("c/" + relative); }

  ScopedTempDir tmp_;
  ScopedDrives drives_;
};

struct CurrentDirRow {
  std::string host_cwd;  // below drive C's root
  std::string dos;
};

void PrintTo(const CurrentDirRow& row, std::ostream* os) {
  *os << "cwd c/" << row.host_cwd << " should be " << row.dos;
}

TEST_F(PathsTree, CurrentDirNamesHostWorkingDir) {
  const CurrentDirRow rows[] = {
      {"", "C:\\"},
      {"BBS", "C:\\BBS"},
      {"BBS/Node1", "C:\\BBS\\NODE1"},
  };
  for (const CurrentDirRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    ScopedCwd cwd(C(row.host_cwd));
    std::string dos;
    Status status = CurrentDir(dos);
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(dos, row.dos);
  }
}

TEST_F(PathsTree, CurrentDirOutsideEveryDriveIsInvalidDrive) {
  ScopedCwd cwd(tmp_.path());
  std::string dos = "unchanged";
  EXPECT_EQ(CurrentDir(dos).error(), DosError::kInvalidDrive);
}

TEST_F(PathsTree, CurrentDirThroughLinkedRoot) {
  // The drive is mapped through a symbolic link; the host reports the working directory with
  // the link resolved, and it must still be found on that drive.
  ASSERT_EQ(symlink((tmp_ / "c").c_str(), (tmp_ / "link").c_str()), 0);
  drives_.Map('C', tmp_ / "link");
  ScopedCwd cwd(C("BBS/Node1"));
  std::string dos;
  Status status = CurrentDir(dos);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(dos, "C:\\BBS\\NODE1");
}

struct ChangeDirRow {
  std::string arg;
  DosError error;
  std::string after;  // CurrentDir afterwards; each row starts in C:\BBS
};

void PrintTo(const ChangeDirRow& row, std::ostream* os) {
  *os << "ChangeDir(\"" << row.arg << "\") from C:\\BBS should give error "
      << static_cast<int>(row.error) << " and leave " << row.after;
}

TEST_F(PathsTree, ChangeDir) {
  const ChangeDirRow rows[] = {
      {"C:\\BBS\\NODE1", DosError::kNone, "C:\\BBS\\NODE1"},
      {"node1", DosError::kNone, "C:\\BBS\\NODE1"},
      {"..", DosError::kNone, "C:\\"},
      {"\\", DosError::kNone, "C:\\"},
      {"c:/mixed/", DosError::kNone, "C:\\MIXED"},
      {"D:\\", DosError::kNone, "D:\\"},  // and D: becomes the current drive
      {"", DosError::kNone, "C:\\BBS"},
      {"C:\\NOPE", DosError::kPathNotFound, "C:\\BBS"},
      {"C:\\BBS\\FILES\\README.TXT", DosError::kPathNotFound, "C:\\BBS"},  // a file
      {"Q:\\", DosError::kInvalidDrive, "C:\\BBS"},
  };
  for (const ChangeDirRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    ScopedCwd start(C("BBS"));
    EXPECT_EQ(ChangeDir(row.arg).error(), row.error);
    std::string dos;
    ASSERT_TRUE(CurrentDir(dos).ok());
    EXPECT_EQ(dos, row.after);
  }
}

TEST_F(PathsTree, ChangeDirRefusesLinkLeavingEveryDrive) {
  MakeHostDir(tmp_ / "elsewhere");
  ASSERT_EQ(symlink((tmp_ / "elsewhere").c_str(), C("OUT").c_str()), 0);
  ScopedCwd start(C("BBS"));
  EXPECT_EQ(ChangeDir("C:\\OUT").error(), DosError::kPathNotFound);
  std::string dos;
  ASSERT_TRUE(CurrentDir(dos).ok());
  EXPECT_EQ(dos, "C:\\BBS");
}

struct ResolveRow {
  std::string dos;
  DosError error;
  std::string host;  // below the temporary directory
};

void PrintTo(const ResolveRow& row, std::ostream* os) {
  *os << "ResolvePath(\"" << row.dos << "\") with cwd C:\\BBS should give error "
      << static_cast<int>(row.error) << " and host <tmp>/" << row.host;
}

TEST_F(PathsTree, ResolvePath) {
  const ResolveRow rows[] = {
      {"C:\\BBS\\FILES\\README.TXT", DosError::kNone, "c/BBS/Files/ReadMe.txt"},
      {"c:/bbs/files/readme.txt", DosError::kNone, "c/BBS/Files/ReadMe.txt"},
      {"C:\\BBS\\\\FILES\\README.TXT", DosError::kNone, "c/BBS/Files/ReadMe.txt"},
      {"FILES\\README.TXT", DosError::kNone, "c/BBS/Files/ReadMe.txt"},
      {"C:FILES\\README.TXT", DosError::kNone, "c/BBS/Files/ReadMe.txt"},  // current drive
      {"\\BBS\\FILES", DosError::kNone, "c/BBS/Files"},
      {"/bbs/files/", DosError::kNone, "c/BBS/Files"},
      {".", DosError::kNone, "c/BBS"},
      {"..", DosError::kNone, "c"},
      {"C:", DosError::kNone, "c/BBS"},
      {"C:\\", DosError::kNone, "c"},
      {"D:X.TXT", DosError::kNone, "d/X.TXT"},  // not the current drive: from D's root
      {"d:\\Sub\\..\\X.TXT", DosError::kNone, "d/X.TXT"},
      // The first missing component and all after it keep the caller's spelling.
      {"C:\\BBS\\FILES\\New\\Deep.TXT", DosError::kNone, "c/BBS/Files/New/Deep.TXT"},
      {"C:\\bbs\\NewDir\\..\\FILES", DosError::kNone, "c/BBS/Files"},
      {".\\Node1\\.\\x.dat", DosError::kNone, "c/BBS/Node1/x.dat"},
      // An exact match wins; otherwise the smallest of the names equal but for case.
      {"C:\\MIXED\\dup.txt", DosError::kNone, "c/Mixed/dup.txt"},
      {"C:\\MIXED\\Dup.txt", DosError::kNone, "c/Mixed/Dup.txt"},
      {"C:\\MIXED\\DUP.TXT", DosError::kNone, "c/Mixed/Dup.txt"},
      {"C:\\MIXED\\dUP.TXT", DosError::kNone, "c/Mixed/Dup.txt"},
      // Never above the drive's root: the secret file beside the root is out of reach.
      {"C:\\..\\SECRET.TXT", DosError::kNone, "c/SECRET.TXT"},
      {"..\\..\\..\\SECRET.TXT", DosError::kNone, "c/SECRET.TXT"},
      {"C:..\\..\\secret.txt", DosError::kNone, "c/secret.txt"},
      {"C:\\BBS\\..\\..\\..\\secret.txt", DosError::kNone, "c/secret.txt"},
      {"/../../secret.txt", DosError::kNone, "c/secret.txt"},
      {"D:..\\secret.txt", DosError::kNone, "d/secret.txt"},
      // A file used as a directory: kept, and the host call that follows fails.
      {"C:\\BBS\\FILES\\README.TXT\\X", DosError::kNone, "c/BBS/Files/ReadMe.txt/X"},
      {"", DosError::kPathNotFound, ""},
      {std::string("C:\\A\0B", 6), DosError::kPathNotFound, ""},
      {"Q:\\X", DosError::kInvalidDrive, ""},
      {"q:X", DosError::kInvalidDrive, ""},
      {"1:\\X", DosError::kInvalidDrive, ""},
  };
  ScopedCwd cwd(C("BBS"));
  for (const ResolveRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    std::string host = "unchanged";
    Status status = ResolvePath(row.dos, host);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    if (row.error == DosError::kNone) {
      EXPECT_EQ(host, tmp_ / row.host);
    }
  }
}

TEST_F(PathsTree, ResolvePathWithWorkingDirOutsideEveryDrive) {
  const ResolveRow rows[] = {
      {"X.TXT", DosError::kPathNotFound, ""},
      {"\\BBS", DosError::kPathNotFound, ""},  // no current drive to take the root of
      {"C:\\BBS", DosError::kNone, "c/BBS"},
      {"C:BBS", DosError::kNone, "c/BBS"},  // no working directory on C: so from its root
  };
  ScopedCwd cwd(tmp_.path());
  for (const ResolveRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    std::string host;
    Status status = ResolvePath(row.dos, host);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    if (row.error == DosError::kNone) {
      EXPECT_EQ(host, tmp_ / row.host);
    }
  }
}

TEST(PathsDefaultMap, HostPathsAreValidPathsOfC) {
  ScopedTempDir tmp;
  MakeHostDir(tmp / "Sub");
  ScopedDrives drives;  // no ULD_DRIVE_* at all
  SetDrives(DriveMap::FromEnvironment());
  std::optional<std::string> dos = Drives().ToDos(tmp / "Sub");
  ASSERT_TRUE(dos.has_value());
  EXPECT_EQ(dos->substr(0, 3), "C:\\");
  // The upper-cased form leads back to the same host directory.
  std::string host;
  ASSERT_TRUE(ResolvePath(*dos, host).ok());
  EXPECT_EQ(host, tmp / "Sub");
}

}  // namespace
}  // namespace platform
