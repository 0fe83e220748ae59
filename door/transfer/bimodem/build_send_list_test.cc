/*
 * Runs BuildSendList against request lists and FILES.BBS files written to a host directory, and
 * compares the resulting BIMODEM.PTH byte by byte with records spelled out here. Build goes
 * through Prepared, which sets up a run, and leaves the door in door_ so that a test can read the
 * counters afterwards. A test that builds more than once calls Finish in between. EndsWith yields
 * the exit code of a run that ended, or nullopt when the step returned normally; the last three
 * tests use it to check failures.
 */
#include "door/transfer/bimodem/build_send_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/files/files.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::BimodemFiles;
using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedTmpfs;
using testing_support::WriteHostFile;

// Cuts first, then fills with blanks, so the result is 80 characters for any input, as the fields
// of a record need.
std::string Pad80(const std::string& text) {
  std::string field = text.substr(0, 80);
  field.resize(80, ' ');
  return field;
}

// One BIMODEM.PTH record, spelled out field by field.
std::string Record(const std::string& path, const std::string& description, char verify = 'Y') {
  // 3 + 1 + 4 option characters and three fields of 80 make 248 bytes: the path starts at 8, the
  // blank second field at 88 and the description at 168. The literal layout is kept apart from
  // SendListRecord::Bytes, so a change of layout there shows up as a failure.
  return std::string("UNY") + verify + "NYYY" + Pad80(path) + std::string(80, ' ') +
         Pad80(description);
}

class SendList : public ::testing::Test, public DoorFixture {
 protected:
  SendList() { MakeHostDir(Host("FILES")); }

  // A door past run set-up whose request list holds `requests`.
  std::unique_ptr<Door> Prepared(const std::string& requests) {
    WriteHostFile(Host("BBS/FD$$$$$$.TMP"), requests);
    auto door = MakeDoor();
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    // Set by hand after PrepareRun, since BuildSendList opens the list through this field.
    door->run().RequestListFile = "C:\\BBS\\FD$$$$$$.TMP";
    return door;
  }
  // BIMODEM.PTH as BuildSendList leaves it for `requests`.
  std::string Build(const std::string& requests) {
    door_ = Prepared(requests);
    EXPECT_EQ(EndsWith([&] { BuildSendList(*door_, BimodemFiles(*door_)); }), std::nullopt);
    return ReadHostFile(TempHost("BIMODEM.PTH"));
  }
  // Without a name this is the temporary directory itself, which the failure tests use to see
  // whether it is gone.
  std::string TempHost(const char* name = "") { return Host(std::string("BBS/1467ADA5/") + name); }
  // Ends the run of the last Build, so that the next one can make its directory again.
  void Finish() {
    // Does nothing when no door is held, so it may be called before the first Build.
    if (door_) {
      EXPECT_EQ(EndsWith([&] { EndRun(*door_, ""); }), kExitNormal);
    }
    door_.reset();
  }

  std::unique_ptr<Door> door_;
};

TEST_F(SendList, RequestedFilesWithDescriptionsAndTheIncludeFileLast) {
  WriteHostFile(Host("FILES/FILES.BBS"),
                "A.ZIP        [12] Nice game\r\n"
                "B.ARJ        Archive of B\r\n"
                "C.LZH        [3]   Tools  \r\n");
  WriteHostFile(Host("FILES/A.ZIP"), std::string(100, 'a'));
  WriteHostFile(Host("FILES/B.ARJ"), std::string(250, 'b'));
  config.SetIncludeFile("C:\\Sysop\\News.txt");
  const std::string pth = Build("C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ARJ\r\nc:\\files\\c.lzh\r\n");

  // Three requests and the include file: 4 records, 992 bytes.
  ASSERT_EQ(pth.size(), 4 * kSendListRecordSize);
  EXPECT_EQ(pth.substr(0, 248), Record("C:\\FILES\\A.ZIP", "Nice game"));
  EXPECT_EQ(pth.substr(248, 248), Record("C:\\FILES\\B.ARJ", "Archive of B"));
  // The request was in lower case; it is upper-cased before the lookup, which is why it matches
  // C.LZH in FILES.BBS. Removing "[3]" also trims the blanks around "Tools".
  EXPECT_EQ(pth.substr(496, 248), Record("C:\\FILES\\C.LZH", "Tools"));
  EXPECT_EQ(pth.substr(744, 248),
            Record("C:\\Sysop\\News.txt", "File inserted by the System Operator (SysOp)"));
  // The include file is not counted; C.LZH does not exist and adds no bytes.
  EXPECT_EQ(door_->run().SendFileCount, 3);
  // 100 bytes of A.ZIP and 250 of B.ARJ.
  EXPECT_EQ(door_->run().SendByteCount, 350u);
}

TEST_F(SendList, DescriptionFromTheFirstLineThatMentionsTheName) {
  struct Row {
    const char* what;
    std::string files_bbs;
    std::string expected;  // description field, before filling up
  };
  // With the 5 characters of A.ZIP after it, the name ends exactly at character 255, the last one
  // searched. One more X in front pushes its final letter out, and the next line is taken instead.
  const std::string x250(250, 'X');
  // The name matches anywhere in a line, even inside DATA.ZIP, and the description is what stands
  // from character 14 on. "A.ZIP" and 7 blanks put X at 13, so nothing is left; 8 blanks put it at
  // 14. A counter is removed only when its "[" is at 14 itself.
  const Row rows[] = {
      {"no line mentions it", "B.ZIP        Bee\r\n", ""},
      {"no FILES.BBS line at all", "", ""},
      {"DATA.ZIP comes first", "DATA.ZIP     Data files\r\nA.ZIP        The A\r\n", "Data files"},
      {"a description mentions it first",
       "B.ZIP        Better than A.ZIP\r\nA.ZIP        The A\r\n", "Better than A.ZIP"},
      {"lower case does not match", "a.zip        lower\r\nA.ZIP        upper\r\n", "upper"},
      {"13 characters", "A.ZIP       X\r\n", ""},
      {"14 characters", "A.ZIP        X\r\n", "X"},
      {"counter removed", "A.ZIP        [12] Nice game\r\n", "Nice game"},
      {"counter without a close", "A.ZIP        [12 Nice game\r\n", "[12 Nice game"},
      {"counter not at character 14", "A.ZIP         [12] Nice game\r\n", " [12] Nice game"},
      {"only a counter", "A.ZIP        [0]\r\n", ""},
      {"up to the first close", "A.ZIP        [1] a ] b\r\n", "a ] b"},
      {"cut at 80", "A.ZIP        " + std::string(79, 'd') + "EF\r\n", std::string(79, 'd') + "E"},
      {"name inside the 255 characters", x250 + "A.ZIP\r\nA.ZIP        second\r\n",
       std::string(80, 'X')},
      {"name beyond the 255 characters", "X" + x250 + "A.ZIP\r\nA.ZIP        second\r\n", "second"},
      {"rest of a long line is no line", x250 + "XXXXXXXXXX A.ZIP\r\nA.ZIP        second\r\n",
       "second"},
      {"after the end-of-file character",
       "B.ZIP        b\r\n\x1a"
       "A.ZIP        never\r\n",
       ""},
      {"LF line ends", "B.ZIP        b\nA.ZIP        lf\n", "lf"},
  };
  for (const Row& row : rows) {
    WriteHostFile(Host("FILES/FILES.BBS"), row.files_bbs);
    const std::string pth = Build("C:\\FILES\\A.ZIP\r\n");
    ASSERT_EQ(pth.size(), kSendListRecordSize) << row.what;
    EXPECT_EQ(pth.substr(kSendListDescription, 80), Pad80(row.expected)) << row.what;
    // Without this the next row's set-up would find the directory of the run before.
    Finish();
  }
}

TEST_F(SendList, WhereFilesBbsIsLookedFor) {
  struct Row {
    std::string request;
    std::string expected;
  };
  MakeHostDir(Host("FILES/NEW"));
  WriteHostFile(Host("FILES.BBS"), "A.ZIP        in the root\r\n");
  WriteHostFile(Host("BBS/FILES.BBS"), "A.ZIP        in the current directory\r\n");
  WriteHostFile(Host("FILES/FILES.BBS"), "A.ZIP        in FILES\r\n");
  WriteHostFile(Host("FILES/NEW/FILES.BBS"), "A.ZIP        in FILES\\NEW\r\n");
  // Each FILES.BBS gives A.ZIP a different text, so the description tells which file was read.
  // Requests without a directory are looked up in C:\BBS, the current one.
  const Row rows[] = {
      {"C:\\FILES\\A.ZIP", "in FILES"},
      {"C:\\FILES\\NEW\\A.ZIP", "in FILES\\NEW"},
      {"C:/FILES/A.ZIP", ""},  // split at the colon: "/FILES/A.ZIP" is looked for in C:\BBS
      {"C:\\A.ZIP", "in the root"},
      {"\\A.ZIP", "in the root"},
      {"C:A.ZIP", "in the current directory"},
      {"A.ZIP", "in the current directory"},
      {"\\FILES\\A.ZIP", "in FILES"},
      {"C:\\NOWHERE\\A.ZIP", ""},
      {"C:\\FILES\\", ""},  // no file name: nothing is looked for
      {"", ""},
  };
  std::string requests;
  for (const Row& row : rows) requests += row.request + "\r\n";
  // All rows go into one list: lookups are grouped by directory, but the records must still come
  // out in request order.
  const std::string pth = Build(requests);
  // The empty line and the path without a file name get records too, so 11 rows give 2728 bytes.
  ASSERT_EQ(pth.size(), std::size(rows) * kSendListRecordSize);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(pth.substr(i * kSendListRecordSize, kSendListRecordSize),
              Record(rows[i].request, rows[i].expected))
        << "request " << rows[i].request;
  }
}

TEST_F(SendList, PathsAndOptions) {
  config.SetVerifyFiles('N');
  config.SetIncludeFile("c:\\news.txt");
  // 9 + 90 = 99 characters, of which the field keeps the first 80.
  const std::string long_path = "C:\\FILES\\" + std::string(90, 'L');
  const std::string pth = Build("c:\\files\\lower.zip\r\n" + long_path + "\r\n");
  ASSERT_EQ(pth.size(), 3 * kSendListRecordSize);
  EXPECT_EQ(pth.substr(0, 248), Record("C:\\FILES\\LOWER.ZIP", "", 'N'));
  EXPECT_EQ(pth.substr(248, 248), Record(long_path.substr(0, 80), "", 'N'));
  // The third record starts at 2 * 248 = 496. The include file's path keeps its lower case; only
  // requested paths are upper-cased.
  EXPECT_EQ(pth.substr(496 + kSendListPath, 80), Pad80("c:\\news.txt"));
}

TEST_F(SendList, EmptyRequestList) {
  EXPECT_EQ(Build(""), "");
  Finish();
  config.SetIncludeFile("C:\\NEWS.TXT");
  // The include file is written even when nothing was requested, but it is appended after the
  // counting loop and so leaves the count at 0.
  EXPECT_EQ(Build(""), Record("C:\\NEWS.TXT", "File inserted by the System Operator (SysOp)"));
  EXPECT_EQ(door_->run().SendFileCount, 0);
}

TEST_F(SendList, CountsOnlyForFullUserInformation) {
  struct Row {
    char mode;
    int files;
    std::uint8_t count;
    std::uint32_t bytes;
  };
  // In modes other than F both totals stay at the 0 that BuildSendList sets first. The byte total
  // has 32 bits and does not wrap with the count: 256 files give count 0 but 2560 bytes.
  const Row rows[] = {
      {'F', 3, 3, 3 * 10},     {'F', 256, 0, 256 * 10},  // the count has 8 bits
      {'F', 257, 1, 257 * 10}, {'C', 3, 0, 0},          {'N', 3, 0, 0},
  };
  WriteHostFile(Host("FILES/TEN"), "0123456789");
  for (const Row& row : rows) {
    config.SetUserInfoMode(row.mode);
    std::string requests;
    // The same path each time: duplicates are not merged, and each one gets a record and is
    // counted.
    for (int i = 0; i < row.files; ++i) requests += "C:\\FILES\\TEN\r\n";
    const std::string pth = Build(requests);
    // 257 records also cross the batch limit of 128: two full writes, then one for the last
    // record.
    EXPECT_EQ(pth.size(), row.files * kSendListRecordSize);
    EXPECT_EQ(door_->run().SendFileCount, row.count) << row.mode << " " << row.files;
    EXPECT_EQ(door_->run().SendByteCount, row.bytes) << row.mode << " " << row.files;
    Finish();
  }
}

TEST_F(SendList, MissingRequestListEndsTheRun) {
  auto door = Prepared("C:\\FILES\\A.ZIP\r\n");
  // Stand for work already done, so that the end of the run has files to remove.
  for (const char* f : {"BIMODEM.CFG", "BIMODEM.LOG", "BIMODEM.DES"})
    WriteHostFile(TempHost(f), "w");
  // Removed only after set-up, so that opening the list in BuildSendList is the step that fails.
  std::remove(Host("BBS/FD$$$$$$.TMP").c_str());
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door, BimodemFiles(*door)); }), kExitFatal);
  EXPECT_NE(console_output->find("ULD ERROR --> Error on FD$$$$$$.TMP\x07"), std::string::npos);
  // The directory can go only once the work files in it are gone.
  EXPECT_FALSE(HostExists(TempHost()));
}

TEST_F(SendList, SendListThatCannotBeCreatedEndsTheRun) {
  auto door = Prepared("C:\\FILES\\A.ZIP\r\n");
  for (const char* f : {"BIMODEM.CFG", "BIMODEM.LOG", "BIMODEM.DES"})
    WriteHostFile(TempHost(f), "w");
  // Create cannot make a file where a directory of that name exists.
  MakeHostDir(TempHost("BIMODEM.PTH"));  // a directory in the way
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door, BimodemFiles(*door)); }), kExitFatal);
  EXPECT_NE(console_output->find("ULD ERROR --> Error on C:\\BBS\\1467ADA5\\BIMODEM.PTH\x07"),
            std::string::npos);
  // The work files go; the directory in the way keeps the temporary directory.
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.CFG")));
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.LOG")));
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.DES")));
}

TEST_F(SendList, FullDiskEndsTheRunAndRemovesThePartialList) {
  auto door = Prepared("");
  std::string requests;
  // 40 records stay below the batch limit, so they go out in one write at the end, and that write
  // does not fit into 4096 bytes.
  for (int i = 0; i < 40; ++i) requests += "C:\\FILES\\A.ZIP\r\n";  // 9920 bytes of records
  // The list lies outside the small disk, so reading it succeeds and only the send list runs out
  // of room.
  WriteHostFile(Host("BBS/FD$$$$$$.TMP"), requests);
  ScopedTmpfs small(TempHost(), 4096);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs here";
  // The run holds its directory from the moment it is made: the small disk mounted over it is
  // the one the run is to work on.
  platform::ReleaseDirectory(door->run().TempDir);
  ASSERT_TRUE(platform::HoldDirectory(door->run().TempDir).ok());
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door, BimodemFiles(*door)); }), kExitFatal);
  EXPECT_NE(console_output->find("ULD ERROR --> Error on C:\\BBS\\1467ADA5\\BIMODEM.PTH\x07"),
            std::string::npos);
  // The failure path closes the list before it ends the run, and the clean-up then removes what
  // was written.
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.PTH")));
}

}  // namespace
}  // namespace door
