/*
 * Runs PrepareBimodemConfig on real host files that stand for DOS drives and checks the private
 * copy, UploadDir, the current directory and the sysop's own file. Configurations come from
 * SysopConfig, and Prepared takes a door through PrepareRun, since the step needs the run's
 * directories. EndsWith turns an ended run into its exit code and a plain return into nullopt.
 * Loops reuse one fixture and one temporary directory name, so each run is ended before the next
 * door is made.
 */
#include "door/transfer/bimodem/prepare_bimodem_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/files/paths.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::BimodemFiles;
using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::HostMode;
using testing_support::HostMtime;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::SetHostMode;
using testing_support::SetHostMtime;
using testing_support::WriteHostFile;

// A configuration of `size` bytes where every byte differs from its neighbours, with `upload`
// written into the upload directory field and NULs after it.
std::string SysopConfig(std::size_t size, const std::string& upload) {
  std::string bytes(size, '\0');
  // The step of 7 shares no factor with 256, so a value comes back only after 256 bytes and a byte
  // that was moved or overwritten shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  std::string field = upload;
  field.resize(kBimodemConfigPathWidth, '\0');
  // A size that ends inside the field keeps only its start. With 130 bytes, offsets 121 to 129
  // take 9 characters, exactly "C:\UPLOAD"; with 121 bytes or fewer nothing of the field is
  // written.
  for (std::size_t i = 0; i < field.size() && kBimodemUploadDir + i < size; ++i) {
    bytes[kBimodemUploadDir + i] = field[i];
  }
  return bytes;
}

// The form PutField gives a path: filled up to 80 with blanks, unlike the NULs that SysopConfig
// puts after its upload directory.
std::string Pad80(const std::string& text) {
  std::string field = text;
  field.resize(80, ' ');
  return field;
}

// Adds the directories the cases need on C: and a second drive D:, whose host directory "Upload"
// is in mixed case and must still be found through the upper case DOS path.
class BimodemConfig : public ::testing::Test, public DoorFixture {
 protected:
  BimodemConfig() {
    MakeHostDir(Host("PROTOCOL"));
    MakeHostDir(Host("UPLOAD"));
    MakeHostDir(drive_d.path() + "/Upload");
    drives.Map('D', drive_d.path());
  }
  std::unique_ptr<Door> Prepared() {
    auto door = MakeDoor();
    // Nullopt means that PrepareRun returned without ending the run, so TempDir and StartDir are
    // ready for the step under test.
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    return door;
  }
  // The run's temporary directory has this fixed name under the fixture, and the expected DOS
  // paths below repeat it. Without a name the result is the directory itself.
  std::string TempHost(const char* name = "") { return Host(std::string("BBS/1467ADA5/") + name); }
  std::string CurrentDir() {
    std::string dir;
    EXPECT_TRUE(platform::CurrentDir(dir).ok());
    return dir;
  }

  // Members are built before the constructor's body runs, so the path already exists when D: is
  // mapped to it.
  testing_support::ScopedTempDir drive_d;
};

TEST_F(BimodemConfig, CopyDiffersOnlyInThePathsAndOptionBytes) {
  const std::string sysop = SysopConfig(kBimodemConfigSize, "d:\\upload");
  WriteHostFile(Host("PROTOCOL/BIMODEM.CFG"), sysop);
  // With a date this old, any later write to the sysop's file would show as a newer one.
  SetHostMtime(Host("PROTOCOL/BIMODEM.CFG"), 631152000);  // 1 Jan 1990
  auto door = Prepared();
  ASSERT_EQ(EndsWith([&] { PrepareBimodemConfig(*door, BimodemFiles(*door)); }), std::nullopt);

  EXPECT_EQ(door->run().UploadDir, "D:\\UPLOAD\\");
  // The step changes to D:\UPLOAD to prove that it exists, so it must have gone back to StartDir.
  EXPECT_EQ(CurrentDir(), "C:\\BBS");
  const std::string copy = ReadHostFile(TempHost("BIMODEM.CFG"));
  // The loop below indexes both strings with one counter, so a difference in length has to stop
  // the test here.
  ASSERT_EQ(copy.size(), sysop.size());
  EXPECT_EQ(copy.substr(kBimodemUploadDir, 80), Pad80("C:\\BBS\\1467ADA5"));
  EXPECT_EQ(copy.substr(kBimodemLogFile, 80), Pad80("C:\\BBS\\1467ADA5\\BIMODEM.LOG"));
  EXPECT_EQ(copy.substr(kBimodemSendList, 80), Pad80("C:\\BBS\\1467ADA5\\BIMODEM.PTH"));
  EXPECT_EQ(copy[kBimodemOptionA], 'Y');
  EXPECT_EQ(copy[kBimodemOptionB], 'Y');
  // The three path fields adjoin: 121 + 80 = 201, 201 + 80 = 281 and 281 + 80 = 361. One range
  // therefore covers them, and the option bytes 555 and 556 are tested on their own.
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const bool changed = (i >= kBimodemUploadDir && i < kBimodemSendList + 80) ||
                         i == kBimodemOptionA || i == kBimodemOptionB;
    if (!changed) {
      ASSERT_EQ(copy[i], sysop[i]) << "byte " << i;
    }
  }
  // The sysop's own file is untouched, date included.
  EXPECT_EQ(ReadHostFile(Host("PROTOCOL/BIMODEM.CFG")), sysop);
  EXPECT_EQ(HostMtime(Host("PROTOCOL/BIMODEM.CFG")), 631152000);
}

TEST_F(BimodemConfig, UploadDirectoryAsTheDoorKeepsIt) {
  struct Row {
    std::string field;
    std::string upload_dir;  // empty with `fatal`: the run ends
    bool fatal = false;
  };
  // Blanks and control characters go from both ends, a backslash is added unless the path is bare
  // "C:" or empty, and the result must name a directory. In fatal rows upload_dir is not compared.
  const Row rows[] = {
      {"d:\\upload", "D:\\UPLOAD\\"},
      {"  c:\\upload\\  ", "C:\\UPLOAD\\"},
      {"\x01\tC:\\UPLOAD\x7f", "C:\\UPLOAD\x7f\\", true},  // DEL is no control character here
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {std::string(80, ' '), ""},
      {"", ""},
      {"\\UPLOAD", "\\UPLOAD\\"},
      {"C:\\NOWHERE", "", true},
      {"C:\\BBS\\FD.TMP", "", true},  // a file, not a directory
      {"Q:\\UPLOAD", "", true},       // a drive that does not exist
  };
  WriteHostFile(Host("BBS/FD.TMP"), "x");
  for (const Row& row : rows) {
    WriteHostFile(Host("PROTOCOL/BIMODEM.CFG"), SysopConfig(kBimodemConfigSize, row.field));
    auto door = Prepared();
    const auto code = EndsWith([&] { PrepareBimodemConfig(*door, BimodemFiles(*door)); });
    // Holds for the fatal rows as well, because the step returns to StartDir before it ends the
    // run.
    EXPECT_EQ(CurrentDir(), "C:\\BBS") << row.field;
    if (row.fatal) {
      EXPECT_EQ(code, kExitFatal) << row.field;
      EXPECT_NE(console_output->find("ULD ERROR --> Upload path in BIMODEM.CFG not found\x07"),
                std::string::npos)
          << row.field;
      EXPECT_FALSE(HostExists(TempHost())) << "work files left: " << row.field;
      // Old output must go, or the next fatal row could find this row's message and pass without
      // one of its own.
      console_output->clear();
      continue;
    }
    EXPECT_EQ(code, std::nullopt) << row.field;
    EXPECT_EQ(door->run().UploadDir, row.upload_dir) << row.field;
    // Ends this row's run before the next row prepares another door with the same temporary
    // directory.
    EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  }
}

TEST_F(BimodemConfig, FileLengthIsKept) {
  // The sizes sit around the edges of the window: 0 and 100 end before the upload directory, so it
  // reads as empty, 130 and 300 cut a field, 556 holds option byte 555 but not 556, 557 holds
  // both, 655 is the whole window and 1000 leaves a tail of 345 bytes.
  const std::size_t sizes[] = {0, 100, 130, 300, 556, 557, 655, 1000};
  for (std::size_t size : sizes) {
    const std::string sysop = SysopConfig(size, "C:\\UPLOAD");
    WriteHostFile(Host("PROTOCOL/BIMODEM.CFG"), sysop);
    auto door = Prepared();
    ASSERT_EQ(EndsWith([&] { PrepareBimodemConfig(*door, BimodemFiles(*door)); }), std::nullopt)
        << size;
    std::string expected = sysop;
    // The expected copy is made as the step makes it: fill the window with zeros to 655, change it
    // there, then put back only the bytes the file had. At 300 bytes the send list field keeps 19
    // of its 80 characters, 281 to 299.
    std::string window = expected.substr(0, std::min(size, kBimodemConfigSize));
    window.resize(kBimodemConfigSize, '\0');
    window.replace(kBimodemUploadDir, 80, Pad80("C:\\BBS\\1467ADA5"));
    window.replace(kBimodemLogFile, 80, Pad80("C:\\BBS\\1467ADA5\\BIMODEM.LOG"));
    window.replace(kBimodemSendList, 80, Pad80("C:\\BBS\\1467ADA5\\BIMODEM.PTH"));
    window[kBimodemOptionA] = 'Y';
    window[kBimodemOptionB] = 'Y';
    expected.replace(0, std::min(size, kBimodemConfigSize),
                     window.substr(0, std::min(size, kBimodemConfigSize)));
    EXPECT_EQ(ReadHostFile(TempHost("BIMODEM.CFG")), expected) << "file of " << size << " bytes";
    EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  }
}

TEST_F(BimodemConfig, SysopConfigThatCannotBeCopiedEndsTheRun) {
  struct Row {
    const char* what;
    bool exists;
    bool read_only;
  };
  const Row rows[] = {{"missing", false, false}, {"read-only", true, true}};
  for (const Row& row : rows) {
    // Clears what an earlier row left; the result is ignored because there may be no file yet.
    std::remove(Host("PROTOCOL/BIMODEM.CFG").c_str());
    if (row.exists) {
      WriteHostFile(Host("PROTOCOL/BIMODEM.CFG"), SysopConfig(kBimodemConfigSize, "C:\\UPLOAD"));
    }
    if (row.read_only) SetHostMode(Host("PROTOCOL/BIMODEM.CFG"), 0444);
    auto door = Prepared();
    EXPECT_EQ(EndsWith([&] { PrepareBimodemConfig(*door, BimodemFiles(*door)); }), kExitFatal)
        << row.what;
    EXPECT_NE(console_output->find("ULD ERROR --> Unable to copy Bimodem CFG file\x07"),
              std::string::npos)
        << row.what;
    EXPECT_FALSE(HostExists(TempHost())) << row.what;
    console_output->clear();
    if (row.read_only) {
      // The failed run must not have altered the mode of the sysop's file.
      EXPECT_EQ(HostMode(Host("PROTOCOL/BIMODEM.CFG")) & 0777, 0444u);
      SetHostMode(Host("PROTOCOL/BIMODEM.CFG"), 0644);
    }
  }
}

TEST_F(BimodemConfig, ReadsTheInstalledPath) {
  // This case writes its only configuration here, so a path fixed to PROTOCOL would not find it.
  // The lower case setting must reach the upper case host name.
  config.SetBimodemCfgFile("c:\\bim\\my.cfg");
  MakeHostDir(Host("BIM"));
  WriteHostFile(Host("BIM/MY.CFG"), SysopConfig(kBimodemConfigSize, "C:\\UPLOAD"));
  auto door = Prepared();
  ASSERT_EQ(EndsWith([&] { PrepareBimodemConfig(*door, BimodemFiles(*door)); }), std::nullopt);
  EXPECT_EQ(door->run().UploadDir, "C:\\UPLOAD\\");
}

}  // namespace
}  // namespace door
