/*
 * Runs the file search and the replacement against real files in temporary directories. The search
 * is tried from a table, both with a directory and from the working directory. The replacement
 * tests look at what is left on disk: content, mode, directory entries, an intact link, and the
 * old file after a failure. One test replaces a program while a process is executing it, and
 * another fills a small tmpfs to make the copy fail.
 */
#include "installer/replaceable_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

using platform::DosError;
using testing_support::HostExists;
using testing_support::HostMode;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedCwd;
using testing_support::ScopedTempDir;
using testing_support::SetHostMode;
using testing_support::WriteHostFile;

// The names in host directory `dir`, hidden ones included.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // -A lists hidden names but not "." and "..", so a clean directory yields exactly its own files,
  // and a leftover ".uld.new-..." copy would show up.
  const auto run = testing_support::RunProgram("/bin/ls", {"-A", dir}, {});
  std::string name;
  for (char c : run.output) {
    if (c == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// Several rows put names that differ only in case side by side, so the temporary directory has to
// be on a case-sensitive file system.
TEST(FindHostFile, ExactNameElseAnyCaseNeverADirectory) {
  ScopedTempDir dir;
  MakeHostDir(dir / "tree");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::string looked_for;
    std::optional<std::string> found;  // relative to the tree
  };
  const Case cases[] = {
      {"exact", {"uld"}, {}, "uld", "uld"},
      {"other case", {"ULD.exe"}, {}, "ULD.EXE", "ULD.exe"},
      {"exact before other cases", {"ULD", "uld"}, {}, "uld", "uld"},
      {"the smallest of other cases", {"uLd", "Uld"}, {}, "ULD", "Uld"},
      {"a directory of that name", {}, {"uld"}, "uld", std::nullopt},
      {"a directory, and a file in another case", {"ULD"}, {"uld"}, "uld", "ULD"},
      {"missing", {"uldcfg"}, {}, "uld", std::nullopt},
      {"empty name", {"uld"}, {}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own directory, so files of an earlier row cannot match.
    ScopedTempDir tree;
    for (const std::string& f : c.files) WriteHostFile(tree / f, "x");
    for (const std::string& d : c.dirs) MakeHostDir(tree / d);
    const std::optional<std::string> found = FindHostFile(tree.path(), c.looked_for);
    EXPECT_EQ(found, c.found ? std::optional(tree / *c.found) : std::nullopt);
    // The working directory: the bare host name.
    ScopedCwd cwd(tree.path());
    // An empty directory makes FindHostFile search the working directory and return the name
    // without any prefix.
    EXPECT_EQ(FindHostFile("", c.looked_for), c.found);
  }
}

// A program of 200000 bytes with a recognisable pattern.
std::string Image() {
  std::string image(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the copy's chunk of 65536, so a
  // chunk written from the wrong place would not match by chance.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 251);
  return image;
}

TEST(ReplaceableFile, ReplacesOnlyTheGivenBytesKeepsTheModeAndLeavesNothingBeside) {
  const std::string image = Image();
  const std::string patch(575, 'P');
  // At the start, across a chunk boundary of the copy, up to the last byte.
  for (std::uint32_t at : {0u, 65536u - 100u, 200000u - 575u}) {
    // The last offset, 199425, plus 575 is exactly 200000, the furthest that the range check in
    // ReplaceBytes lets a patch of this length reach.
    SCOPED_TRACE(at);
    ScopedTempDir dir;
    WriteHostFile(dir / "uld", image);
    // The set-group-id bit and the bits for group and others differ from the 0600 that the copy is
    // created with, so the mode check passes only if the mode was really carried over.
    SetHostMode(dir / "uld", 02751);
    ReplaceableFile file;
    ASSERT_TRUE(file.Open(dir / "uld").ok());
    ASSERT_TRUE(file.ReplaceBytes(at, patch.data(), 575).ok());
    // The handle goes on reading the file it opened.
    std::string old(575, '\0');
    std::uint32_t got = 0;
    // Seek and Read still work after the replacement because the open descriptor keeps the old
    // file alive although its name now leads to the new one.
    ASSERT_TRUE(file.Seek(at).ok());
    ASSERT_TRUE(file.Read(old.data(), 575, got).ok());
    EXPECT_EQ(old, image.substr(at, 575));
    ASSERT_TRUE(file.Close().ok());

    std::string expected = image;
    expected.replace(at, 575, patch);
    EXPECT_EQ(ReadHostFile(dir / "uld"), expected);
    EXPECT_EQ(HostMode(dir / "uld") & 07777, 02751u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"uld"});
  }
}

// Renaming over the link would leave opt/uld unpatched and turn the link into a plain file; the
// checks on the target's content and on the link catch both.
TEST(ReplaceableFile, ALinkIsFollowedToTheProgramItself) {
  ScopedTempDir dir;
  MakeHostDir(dir / "opt");
  WriteHostFile(dir / "opt/uld", "0123456789");
  ASSERT_EQ(::symlink((dir / "opt/uld").c_str(), (dir / "uld").c_str()), 0);
  ReplaceableFile file;
  ASSERT_TRUE(file.Open(dir / "uld").ok());
  EXPECT_EQ(file.path(), dir / "opt/uld");
  ASSERT_TRUE(file.ReplaceBytes(2, "ab", 2).ok());
  EXPECT_EQ(ReadHostFile(dir / "opt/uld"), "01ab456789");
  char target[512] = {};
  // readlink succeeds only on a symbolic link, so a positive length shows that the link is still
  // one.
  EXPECT_GT(::readlink((dir / "uld").c_str(), target, sizeof target - 1), 0);
}

TEST(ReplaceableFile, ARunningProgramIsReplacedWhileItRuns) {
  ScopedTempDir dir;
  // A copy of a real program is used, since the test changes the file and needs it to keep running
  // for a while.
  WriteHostFile(dir / "prog", ReadHostFile("/bin/sleep"));
  SetHostMode(dir / "prog", 0755);
  testing_support::ProgramOptions options;
  auto running = testing_support::StartProgram(dir / "prog", {"30"}, options);
  ASSERT_GT(running.pid, 0);
  // Wait for the exec, looking at what the process runs: opening the file for writing to see
  // whether it is busy yet would make the exec itself fail if it came at that moment.
  const std::string exe = "/proc/" + std::to_string(running.pid) + "/exe";
  // Up to 2500 tries of 2 ms, about five seconds. Until the exec, the link names the program the
  // child was forked from, so it has to equal the copy's path before the test goes on.
  for (int i = 0; i < 2500; ++i) {
    char target[4096];
    const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == dir / "prog") break;
    ::usleep(2000);
  }
  // From then on the file cannot be opened for writing.
  ASSERT_EQ(::open((dir / "prog").c_str(), O_RDWR | O_CLOEXEC), -1);
  ASSERT_EQ(errno, ETXTBSY);

  ReplaceableFile file;
  ASSERT_TRUE(file.Open(dir / "prog").ok());
  std::uint32_t size = 0;
  ASSERT_TRUE(file.Size(size).ok());
  // The four bytes end exactly at the file's size. The length is passed separately because the
  // patch consists of zero bytes.
  ASSERT_TRUE(file.ReplaceBytes(size - 4, "\0\0\0\0", 4).ok());
  EXPECT_FALSE(testing_support::ProcessGone(running.pid));
  testing_support::SignalProcess(running.pid, SIGTERM);
  // Ending by SIGTERM shows that the process lived until the test stopped it and did not die from
  // the replacement.
  EXPECT_EQ(testing_support::FinishProgram(running).end_signal, SIGTERM);
  EXPECT_EQ(ReadHostFile(dir / "prog").substr(size - 4), std::string(4, '\0'));
}

TEST(ReplaceableFile, RefusedWhereDosWouldRefuseToWrite) {
  ScopedTempDir dir;
  WriteHostFile(dir / "ro", "x");
  // Open tests the owner's write bit itself, so this file is refused even when the test runs as
  // root, whom the system would let write.
  SetHostMode(dir / "ro", 0555);
  MakeHostDir(dir / "adir");
  struct Case {
    std::string path;
    DosError error;
  };
  // The last two rows differ only in whether the parent directory exists, which decides between
  // the two "not found" errors.
  const Case cases[] = {
      {dir / "ro", DosError::kAccessDenied},
      {dir / "adir", DosError::kAccessDenied},
      {dir / "none", DosError::kFileNotFound},
      {dir / "nodir/uld", DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    ReplaceableFile file;
    EXPECT_EQ(file.Open(c.path).error(), c.error) << c.path;
    // A refused Open must not leave a descriptor behind.
    EXPECT_FALSE(file.is_open());
  }
}

TEST(ReplaceableFile, AFullDiskLeavesTheOldFileAndNoNewOne) {
  ScopedTempDir dir;
  // 256 KiB is 262144 bytes; with the 200000-byte image in place about 62000 remain, too few for a
  // second copy, so ReplaceBytes runs out of space while writing.
  testing_support::ScopedTmpfs small(dir / "small", 256 * 1024);
  // Mounting needs privileges that the test's user may lack, so the test is then skipped and does
  // not fail.
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string image = Image();
  WriteHostFile(dir / "small/uld", image);
  ReplaceableFile file;
  ASSERT_TRUE(file.Open(dir / "small/uld").ok());
  EXPECT_FALSE(file.ReplaceBytes(100, "xyz", 3).ok());
  EXPECT_EQ(ReadHostFile(dir / "small/uld"), image);
  // The partly written copy must have been unlinked, or its hidden name would be listed here and
  // go on filling the disk.
  EXPECT_EQ(Entries(dir / "small"), std::vector<std::string>{"uld"});
}

}  // namespace
}  // namespace installer
