/*
 * Runs the file helpers on DOS paths and checks the outcome on the host's own files. A fixture
 * maps drives C: and D: to two scratch directories, so a test writes a host file, calls a helper
 * with a DOS name and looks at the host again. Copies and moves are tried within a drive, between
 * drives and onto the file itself, with much weight on what must remain after a failure. The
 * append tests cover a final byte 26, a full disk and a lock held elsewhere. For SizesOfFiles the
 * yardstick is SizeOfFile, asked path by path.
 */
#include "common/file_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/delay.h"
#include "tests/support/test_support.h"

namespace common {
namespace {

using testing_support::HostExists;
using testing_support::HostMtime;
using testing_support::ReadHostFile;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::ScopedTmpfs;
using testing_support::SetHostMode;
using testing_support::SetHostMtime;
using testing_support::WriteHostFile;

// Drive C: and D: are two scratch directories.
class FileUtils : public ::testing::Test {
 protected:
  FileUtils() {
    drives.Map('C', c.path());
    drives.Map('D', d.path());
  }
  // Members are destroyed in reverse order, so the drive mapping goes before the directories it
  // points to. Keep `drives` last.
  ScopedTempDir c;
  ScopedTempDir d;
  ScopedDrives drives;
};

TEST_F(FileUtils, DeleteFile) {
  WriteHostFile(c / "A.TXT", "a");
  WriteHostFile(c / "RO.TXT", "r");
  // The host removes a file of mode 0444 when its directory is writable, so the refusal expected
  // below must come from DeleteFile itself.
  SetHostMode(c / "RO.TXT", 0444);
  testing_support::MakeHostDir(c / "SUB");

  EXPECT_TRUE(DeleteFile("C:\\a.txt"));
  EXPECT_FALSE(HostExists(c / "A.TXT"));
  EXPECT_FALSE(DeleteFile("C:\\A.TXT")) << "already gone";
  EXPECT_FALSE(DeleteFile("C:\\RO.TXT"));
  EXPECT_TRUE(HostExists(c / "RO.TXT"));
  EXPECT_FALSE(DeleteFile("C:\\SUB"));
  EXPECT_TRUE(HostExists(c / "SUB"));
  EXPECT_FALSE(DeleteFile("Q:\\A.TXT")) << "no such drive";
}

TEST_F(FileUtils, CopyFileCopiesContentsAndDate) {
  // Two full blocks and 17 bytes, 2 * 61440 + 17 = 122897, need at least three rounds, the last
  // one short. The 'y' is the first byte of the second block, so a repeated or misplaced block
  // shows.
  std::string big(kCopyBlock * 2 + 17, 'x');
  big[kCopyBlock] = 'y';
  // The sizes are nothing, less than a block, several blocks and exactly one block. DST.DAT stays
  // from round to round, so the last round must also shrink it from 122897 to 61440 bytes.
  for (const std::string& content :
       {std::string(), std::string("short"), big, std::string(kCopyBlock, 'z')}) {
    SCOPED_TRACE("size " + std::to_string(content.size()));
    WriteHostFile(c / "SRC.DAT", content);
    SetHostMtime(c / "SRC.DAT", 638473510);  // an even number of seconds: DOS keeps 2-s steps
    ASSERT_TRUE(CopyFile("C:\\SRC.DAT", "D:\\DST.DAT"));
    EXPECT_EQ(ReadHostFile(d / "DST.DAT"), content);
    EXPECT_EQ(HostMtime(d / "DST.DAT"), 638473510);
  }
}

TEST_F(FileUtils, CopyFileReplacesAnExistingTarget) {
  WriteHostFile(c / "SRC.DAT", "new");
  // The old text has 14 characters and the new one 3, so a target that is not emptied first would
  // keep an old tail.
  WriteHostFile(d / "DST.DAT", "old and longer");
  ASSERT_TRUE(CopyFile("C:\\SRC.DAT", "D:\\DST.DAT"));
  EXPECT_EQ(ReadHostFile(d / "DST.DAT"), "new");
}

TEST_F(FileUtils, CopyFileFailuresLeaveTargetAlone) {
  WriteHostFile(c / "RO.DAT", "r");
  SetHostMode(c / "RO.DAT", 0444);
  EXPECT_FALSE(CopyFile("C:\\MISSING.DAT", "D:\\DST.DAT"));
  EXPECT_FALSE(HostExists(d / "DST.DAT"));
  EXPECT_FALSE(CopyFile("C:\\RO.DAT", "D:\\DST.DAT")) << "opened for reading and writing";
  EXPECT_FALSE(HostExists(d / "DST.DAT"));
  EXPECT_FALSE(CopyFile("C:\\RO.DAT", "D:\\NODIR\\DST.DAT"));
}

TEST_F(FileUtils, CopyFileOntoAFullDiskLeavesNoTarget) {
  ScopedTmpfs full(d / "SMALL", 16 * 1024);
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  // One full block of 61440 bytes is already more than the 16384 of the small filesystem, so the
  // copy runs out of room while writing and has a partial target to remove.
  WriteHostFile(c / "BIG.DAT", std::string(200 * 1024, 'b'));
  EXPECT_FALSE(CopyFile("C:\\BIG.DAT", "D:\\SMALL\\BIG.DAT"));
  EXPECT_FALSE(HostExists(d / "SMALL/BIG.DAT"));
  EXPECT_TRUE(HostExists(c / "BIG.DAT"));
}

TEST_F(FileUtils, CopyFileOntoItselfFailsAndLeavesItWhole) {
  // Drive E: is drive C:'s directory again, so one file has several DOS names.
  drives.Map('E', c.path());
  WriteHostFile(c / "SELF.DAT", "keep me");
  // Comparing the names as text would catch the first row but not the other two, which reach the
  // same file by another case and another drive letter. In the third row MoveFile sees two drives,
  // so its copy must refuse, or the delete after it would lose the file.
  const struct {
    const char* source;
    const char* target;
  } rows[] = {
      {"C:\\SELF.DAT", "C:\\SELF.DAT"},
      {"C:\\SELF.DAT", "C:\\self.dat"},
      {"C:\\SELF.DAT", "E:\\SELF.DAT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " -> " + row.target);
    EXPECT_FALSE(CopyFile(row.source, row.target));
    EXPECT_FALSE(MoveFile(row.source, row.target));
    EXPECT_EQ(ReadHostFile(c / "SELF.DAT"), "keep me");
  }
}

TEST_F(FileUtils, MoveFileWithinADriveRenames) {
  WriteHostFile(c / "A.ZIP", "a");
  testing_support::MakeHostDir(c / "UP");
  ASSERT_TRUE(MoveFile("C:\\A.ZIP", "C:\\UP\\A.ZIP"));
  EXPECT_FALSE(HostExists(c / "A.ZIP"));
  EXPECT_EQ(ReadHostFile(c / "UP/A.ZIP"), "a");
}

TEST_F(FileUtils, MoveFileNeverReplaces) {
  // Each file has its own text, so the reads at the end tell which one was overwritten.
  WriteHostFile(c / "A.ZIP", "new");
  WriteHostFile(c / "B.ZIP", "old");
  WriteHostFile(d / "B.ZIP", "old on d");
  EXPECT_FALSE(MoveFile("C:\\A.ZIP", "C:\\B.ZIP"));
  EXPECT_FALSE(MoveFile("C:\\A.ZIP", "D:\\B.ZIP")) << "between drives too";
  // A drive letter written in another case counts as another drive, and still replaces nothing.
  EXPECT_FALSE(MoveFile("c:\\A.ZIP", "C:\\B.ZIP"));
  EXPECT_EQ(ReadHostFile(c / "A.ZIP"), "new");
  EXPECT_EQ(ReadHostFile(c / "B.ZIP"), "old");
  EXPECT_EQ(ReadHostFile(d / "B.ZIP"), "old on d");
}

TEST_F(FileUtils, MoveFileBetweenDrivesCopiesWithDateAndDeletes) {
  WriteHostFile(c / "A.ZIP", "payload");
  SetHostMtime(c / "A.ZIP", 638473510);
  ASSERT_TRUE(MoveFile("C:\\A.ZIP", "D:\\A.ZIP"));
  EXPECT_FALSE(HostExists(c / "A.ZIP"));
  EXPECT_EQ(ReadHostFile(d / "A.ZIP"), "payload");
  EXPECT_EQ(HostMtime(d / "A.ZIP"), 638473510);
}

TEST_F(FileUtils, MoveFileBetweenDrivesOfAnUndeletableSourceLeavesOneCopy) {
  WriteHostFile(c / "RO.ZIP", "r");
  SetHostMode(c / "RO.ZIP", 0444);
  // A move that copied first and then could not delete would leave the file on both drives; it
  // must remain on C: alone.
  EXPECT_FALSE(MoveFile("C:\\RO.ZIP", "D:\\RO.ZIP"));
  EXPECT_TRUE(HostExists(c / "RO.ZIP"));
  EXPECT_FALSE(HostExists(d / "RO.ZIP"));
}

TEST_F(FileUtils, MoveFileFromTheCurrentDirectory) {
  testing_support::MakeHostDir(c / "TMP");
  WriteHostFile(c / "TMP/F.TXT", "f");
  // F.TXT names neither drive nor directory, so it is found through the current directory, which
  // must stay set during the move.
  testing_support::ScopedCwd cwd(c / "TMP");
  ASSERT_TRUE(MoveFile("F.TXT", "C:\\F.TXT"));
  EXPECT_EQ(ReadHostFile(c / "F.TXT"), "f");
}

TEST_F(FileUtils, AppendTextLineEndsEveryFileOnTheNewLine) {
  // A final 26 gives up its place: OLD, CR LF and 26 are 6 bytes, the line begins at byte 5 and
  // the file ends with 5 + 10 = 15 bytes. A last line without CR LF gets none added, so the new
  // text runs on from it.
  const struct {
    const char* name;
    std::string before;  // "(none)": no file yet
    std::string after;
  } rows[] = {
      {"no file yet", "(none)", "NEW LINE\r\n"},
      {"empty file", "", "NEW LINE\r\n"},
      {"whole lines", "OLD\r\n", "OLD\r\nNEW LINE\r\n"},
      {"ends in 26 after CR LF", "OLD\r\n\x1a", "OLD\r\nNEW LINE\r\n"},
      {"only a 26", "\x1a", "NEW LINE\r\n"},
      {"26 in the middle stays", "OLD\x1aMORE\r\n", "OLD\x1aMORE\r\nNEW LINE\r\n"},
      {"line without its end", "OLD", "OLDNEW LINE\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove((c / "FILES.BBS").c_str());
    if (row.before != "(none)") WriteHostFile(c / "FILES.BBS", row.before);
    EXPECT_TRUE(AppendTextLine("C:\\FILES.BBS", "NEW LINE"));
    EXPECT_EQ(ReadHostFile(c / "FILES.BBS"), row.after);
  }
}

TEST_F(FileUtils, AppendTextLineOntoAFullDiskLeavesTheFileAsItWas) {
  ScopedTmpfs full(d / "SMALL", 16 * 1024);
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  // The list ends a few bytes short of a page, in a 26; the disk is full, so the line can only
  // begin to go in.
  const std::string list = std::string(4090, 'x') + "\r\n\x1a";
  // In both rows the line begins at byte 4092, which leaves 4 bytes of a 4096-byte page for its
  // 202 bytes. In the first row the line takes the place of the 26, so undoing it must also bring
  // the 26 back.
  const struct {
    const char* name;
    std::string before;
  } rows[] = {
      {"ends in 26", list},
      {"ends in CR LF", list.substr(0, list.size() - 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The filler of the previous row goes first, or the list could not be written. The last filler
    // stays, so the disk is still full for NEW.LOG below.
    std::remove((d / "SMALL/FILL").c_str());
    WriteHostFile(d / "SMALL/FILES.BBS", row.before);
    testing_support::FillDisk(d / "SMALL/FILL");
    EXPECT_FALSE(AppendTextLine("D:\\SMALL\\FILES.BBS", std::string(200, 'L')));
    const std::string after = ReadHostFile(d / "SMALL/FILES.BBS");
    EXPECT_TRUE(after == row.before) << "ends in: " << testing::PrintToString(after.substr(4088));
  }
  // A new file that cannot take its first line is left empty, not torn.
  EXPECT_FALSE(AppendTextLine("D:\\SMALL\\NEW.LOG", std::string(5000, 'L')));
  EXPECT_EQ(ReadHostFile(d / "SMALL/NEW.LOG"), "");
}

TEST_F(FileUtils, AppendTextLineWaitsForAnotherProgramsLock) {
  WriteHostFile(c / "SYSTEM.LOG", "OLD\r\n");
  testing_support::ForeignLock other(c / "SYSTEM.LOG");
  ASSERT_TRUE(other.held());
  // Set by the appending thread while this one reads it, hence atomic.
  std::atomic<bool> done{false};
  std::thread append([&] {
    EXPECT_TRUE(AppendTextLine("C:\\SYSTEM.LOG", "NEW"));
    done = true;
  });
  // Gives the thread time to reach the lock before the file is looked at.
  platform::Delay(300);
  EXPECT_FALSE(done) << "appended while another program held the lock";
  EXPECT_EQ(ReadHostFile(c / "SYSTEM.LOG"), "OLD\r\n");
  // Release comes before join: joining first would wait for a thread that itself waits for this
  // lock.
  other.Release();
  append.join();
  EXPECT_EQ(ReadHostFile(c / "SYSTEM.LOG"), "OLD\r\nNEW\r\n");
}

TEST(StripBackslash, Table) {
  // At most one backslash is cut, so A with two keeps one. The root keeps its own because C: alone
  // means the current directory of the drive.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\UPLOAD\\", "C:\\UPLOAD"},
      {"C:\\", "C:\\"},
      {"\\", ""},
      {"C:\\UPLOAD", "C:\\UPLOAD"},
      {"C:", "C:"},
      {"", ""},
      {"A\\\\", "A\\"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(StripBackslash(in), out);
  }
}

TEST_F(FileUtils, SizeOfFile) {
  WriteHostFile(c / "F.DAT", std::string(1234, 'f'));
  WriteHostFile(c / "RO.DAT", "123");
  SetHostMode(c / "RO.DAT", 0444);
  EXPECT_EQ(SizeOfFile("C:\\F.DAT"), 1234u);
  EXPECT_EQ(SizeOfFile("C:\\f.dat"), 1234u);
  EXPECT_EQ(SizeOfFile("C:\\RO.DAT"), 3u) << "opened for reading only";
  // An empty file gives 0 too, so the result alone does not tell it from a missing one.
  EXPECT_EQ(SizeOfFile("C:\\NONE.DAT"), 0u);
}

// The sizes of many files, looked at together per directory, are those SizeOfFile gives one by
// one, for a caller who may read everything and for one who may not.
TEST_F(FileUtils, SizesOfFilesGiveWhatSizeOfFileGives) {
  testing_support::MakeHostDir(c / "FILES");
  testing_support::MakeHostDir(c / "FILES/SUB");
  WriteHostFile(c / "FILES/UPPER.ZIP", std::string(1000, 'u'));
  WriteHostFile(c / "FILES/lower.zip", std::string(2000, 'l'));
  WriteHostFile(c / "FILES/Mixed.Zip", std::string(3000, 'm'));
  WriteHostFile(c / "FILES/OWNER.ZIP", std::string(4000, 'o'));  // only its owner may read it
  SetHostMode(c / "FILES/OWNER.ZIP", 0600);
  WriteHostFile(c / "FILES/NOBODY.ZIP", std::string(5000, 'n'));  // another owner's
  WriteHostFile(c / "FILES/SUB/DEEP.ZIP", std::string(6000, 'd'));
  WriteHostFile(c / "ROOT.ZIP", std::string(7000, 'r'));
  // The path asked for below is 9 + 75 = 84 characters; cut at 79 it keeps 70 of the L's, which is
  // this file's name.
  WriteHostFile(c / "FILES/" + std::string(70, 'L'), "cut");  // named by a path over 79
  std::filesystem::create_symlink("UPPER.ZIP", c / "FILES/LINK.ZIP");
  std::filesystem::create_symlink("GONE.ZIP", c / "FILES/DANGLE.ZIP");
  // The list jumps between directories and names UPPER.ZIP twice, so sizes must come back by
  // position. The last path gives its length, 18 + 1 + 4 = 23, because a plain literal would end
  // at the NUL.
  const std::vector<std::string> paths = {
      "C:\\FILES\\UPPER.ZIP",
      "C:\\FILES\\LOWER.ZIP",
      "C:\\FILES\\MIXED.ZIP",
      "C:\\FILES\\OWNER.ZIP",
      "C:\\FILES\\NOBODY.ZIP",
      "C:\\FILES\\NONE.ZIP",
      "C:\\FILES\\SUB",
      "C:\\FILES\\SUB\\DEEP.ZIP",
      "C:\\FILES\\..\\ROOT.ZIP",
      "C:\\ROOT.ZIP",
      "C:ROOT.ZIP",
      "\\ROOT.ZIP",
      "ROOT.ZIP",
      "C:\\FILES\\",
      "C:\\FILES\\LINK.ZIP",
      "C:\\FILES\\DANGLE.ZIP",
      "C:\\FILES\\SUB/DEEP.ZIP",
      "C:\\FILES\\" + std::string(75, 'L'),
      "D:\\FILES\\UPPER.ZIP",
      "Q:\\FILES\\UPPER.ZIP",
      "C:\\FILES\\UPPER.ZIP",
      std::string("C:\\FILES\\UPPER.ZIP\0.LZH", 23),  // a NUL in the name: no such file
  };
  auto one_by_one = [&] {
    std::vector<std::uint32_t> sizes;
    for (const std::string& path : paths) sizes.push_back(SizeOfFile(path));
    return sizes;
  };
  // Paths such as ROOT.ZIP and C:ROOT.ZIP depend on the current directory, so it is set before
  // either way of asking.
  testing_support::ScopedCwd cwd(c.path());
  const std::vector<std::uint32_t> expected = one_by_one();
  // Known numbers for a few positions keep two functions that both answer 0 from passing as equal.
  EXPECT_EQ(expected[0], 1000u);
  EXPECT_EQ(expected[1], 2000u);
  EXPECT_EQ(expected[7], 6000u);
  EXPECT_EQ(SizesOfFiles(paths), expected);

  // Giving a file away and changing the user need root; for others the test ends here.
  if (!testing_support::RunningAsRoot()) return;
  // As a user who owns none of the files: the one only its owner may read counts 0.
  SetHostMode(c.path(), 0755);
  testing_support::GiveToNobody(c / "FILES/NOBODY.ZIP");
  testing_support::OtherNode nobody([&] {
    testing_support::DropRootToNobody();
    const std::vector<std::uint32_t> as_nobody = one_by_one();
    // The yardstick is taken again as the new user, since root's list no longer applies. Position
    // 3 is OWNER.ZIP, now unreadable, and 4 is NOBODY.ZIP, now the user's own. A mismatch is
    // thrown, to show in what Wait answers.
    if (as_nobody[3] != 0 || as_nobody[4] != 5000 || SizesOfFiles(paths) != as_nobody) throw 1;
  });
  EXPECT_TRUE(nobody.Wait());
}

}  // namespace
}  // namespace common
