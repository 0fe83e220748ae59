/*
 * Checks ReadFileDoorControl by writing small control files and comparing the run state they lead
 * to. Most of the checks go through Summary, which puts the affected fields into one string, so a
 * keyword that changes a field it should leave alone fails the row as well. The fixture's Read
 * does the round from file text to summary with a new door each time. The later tests cover the
 * limit of the lists, a control file that cannot be opened and a path other than the factory one.
 */
#include "door/bbs/read_file_door_control.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::MakeHostDir;
using testing_support::WriteHostFile;

// The fields this step sets, in one line, so that a failing row shows all of them.
std::string Summary(const RunState& r) {
  std::string s = "private=" + std::to_string(r.PrivateUploads) + " log=" + r.UploadLogFile.str() +
                  " mark=" + r.FilesCountMark.str() + " touch=" + std::to_string(r.TouchUploads) +
                  " unwanted=";
  // Goes by the count and not by the array's size, so slots beyond the count do not show. Each
  // entry is followed by a comma, the last one too.
  for (std::size_t i = 0; i < r.UnwantedFileCount; ++i) s += r.UnwantedFiles[i].str() + ",";
  s += " ext=";
  for (std::size_t i = 0; i < r.ArchiveExtensionCount; ++i) {
    s += r.ArchiveExtensions[i].str() + ",";
  }
  return s + " credit=" + std::to_string(r.NoArchiveCredit);
}

class FileDoorControl : public ::testing::Test, public DoorFixture {
 protected:
  // The directory has to exist before Read can write the control file into it.
  FileDoorControl() { MakeHostDir(Host("QUICKBBS")); }
  // Reads `content` as FileDoor's control file at its factory place, C:\QUICKBBS\FILEDOOR.CFG.
  std::string Read(const std::string& content) {
    WriteHostFile(Host("QUICKBBS/FILEDOOR.CFG"), content);
    // A new door for each text: the reader adds to the list counts and does not reset them, so a
    // reused door would keep earlier entries.
    auto door = MakeDoor();
    ReadFileDoorControl(*door);
    return Summary(door->run());
  }
};

// The credit is 100 because a file read to its end without an archive extension gets that value,
// whatever NOARCHIVECREDIT said.
constexpr const char* kDefaults = "private=0 log= mark= touch=0 unwanted= ext= credit=100";

TEST_F(FileDoorControl, KeywordsAndTheirValues) {
  struct Row {
    std::string content;
    std::string expected;
  };
  // One extension is enough to keep the credit of the NOARCHIVECREDIT lines, or the door's initial
  // 0 without such a line; $32 is hexadecimal for 50. List entries are cut to their strings'
  // capacity: VERYLONGNAME.ZIP to 12 characters, zipx to 3. In the row with 250 blanks, the 255
  // characters read end after FILES, which is no keyword.
  const Row rows[] = {
      {"", kDefaults},
      {"  \tprivateuploads\r\n", "private=1 log= mark= touch=0 unwanted= ext= credit=100"},
      {"UPLOADLOG c:\\logs\\up.log\r\n",
       "private=0 log=C:\\LOGS\\UP.LOG mark= touch=0 unwanted= ext= credit=100"},
      {"UploadLog C:\\A.LOG\r\nUPLOADLOG C:\\B.LOG  trailing words\r\n",
       "private=0 log=C:\\B.LOG mark= touch=0 unwanted= ext= credit=100"},
      {"FILESCOUNT\nTOUCHUPLOADS yes please\n",
       "private=0 log= mark=[0] touch=1 unwanted= ext= credit=100"},
      {"UNWANTED *.exe\r\nUNWANTED\r\nUNWANTED VERYLONGNAME.ZIP\r\n",
       "private=0 log= mark= touch=0 unwanted=*.EXE,VERYLONGNAME, ext= credit=100"},
      {"ARCHIVEEXTENSION zipx\r\nARCHIVEEXTENSION .A\r\n",
       "private=0 log= mark= touch=0 unwanted= ext=ZIP,.A, credit=0"},
      {"NOARCHIVECREDIT 25\r\n", kDefaults},
      {"NOARCHIVECREDIT 25\r\nARCHIVEEXTENSION ARJ\r\n",
       "private=0 log= mark= touch=0 unwanted= ext=ARJ, credit=25"},
      {"NOARCHIVECREDIT 25\r\nNOARCHIVECREDIT $32\r\nARCHIVEEXTENSION ARJ\r\n",
       "private=0 log= mark= touch=0 unwanted= ext=ARJ, credit=50"},
      {"NOARCHIVECREDIT 25\r\nNOARCHIVECREDIT half\r\nARCHIVEEXTENSION ARJ\r\n",
       "private=0 log= mark= touch=0 unwanted= ext=ARJ, credit=25"},
      // Near misses: other first words, a keyword split, one beyond the 255 characters read,
      // and one after the end-of-file character.
      {"PRIVATEUPLOADSX\r\n; PRIVATEUPLOADS\r\nPRIVATE UPLOADS\r\n", kDefaults},
      {std::string(250, ' ') + "FILESCOUNT\r\n", kDefaults},
      {"TOUCHUPLOADS\r\n\x1a"
       "FILESCOUNT\r\n",
       "private=0 log= mark= touch=1 unwanted= ext= credit=100"},
      {"FILESCOUNT", "private=0 log= mark=[0] touch=0 unwanted= ext= credit=100"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Read(row.content), row.expected) << "control file: " << row.content;
  }
}

TEST_F(FileDoorControl, ListsKeepTheirFirstHundredEntries) {
  std::string content;
  // One round more than the lists hold. The bare UNWANTED lines add no entry, so they must not use
  // up places: the 100th name still lands at index 99, and the 101st is dropped.
  for (int i = 1; i <= 101; ++i) {
    content += "UNWANTED F" + std::to_string(i) + ".EXE\r\nUNWANTED\r\n";
    content += "ARCHIVEEXTENSION " + std::to_string(i) + "\r\n";
  }
  WriteHostFile(Host("QUICKBBS/FILEDOOR.CFG"), content);
  auto door = MakeDoor();
  ReadFileDoorControl(*door);
  const RunState& r = door->run();
  ASSERT_EQ(r.UnwantedFileCount, 100);
  EXPECT_EQ(r.UnwantedFiles[0], "F1.EXE");
  EXPECT_EQ(r.UnwantedFiles[99], "F100.EXE");
  ASSERT_EQ(r.ArchiveExtensionCount, 100);
  EXPECT_EQ(r.ArchiveExtensions[99], "100");
}

TEST_F(FileDoorControl, NoFileLeavesTheDefaultsAndTheCredit) {
  // The plain case comes first, because the directory made in the second round stays.
  for (bool as_directory : {false, true}) {
    if (as_directory) MakeHostDir(Host("QUICKBBS/FILEDOOR.CFG"));
    auto door = MakeDoor();
    RunState& r = door->run();
    // Values unlike the defaults show what is reset before the file is looked for: both flags and
    // the log name.
    r.PrivateUploads = true;
    r.TouchUploads = true;
    r.UploadLogFile = "C:\\OLD.LOG";
    r.NoArchiveCredit = 7;
    ReadFileDoorControl(*door);
    // The credit stays 7 because the reader returns before it reaches the rule that sets 100.
    EXPECT_EQ(Summary(r), "private=0 log= mark= touch=0 unwanted= ext= credit=7")
        << (as_directory ? "a directory of that name" : "no file");
  }
}

TEST_F(FileDoorControl, ReadsTheInstalledPath) {
  // Nothing is written at the factory place, so the flag can only come from the installed path.
  // That path is in lower case while the host file's name is in upper case, and the two must still
  // meet.
  config.SetFileDoorCfgFile("c:\\fd\\fd.cfg");
  MakeHostDir(Host("FD"));
  WriteHostFile(Host("FD/FD.CFG"), "PRIVATEUPLOADS\r\n");
  auto door = MakeDoor();
  ReadFileDoorControl(*door);
  EXPECT_TRUE(door->run().PrivateUploads);
}

}  // namespace
}  // namespace door
