#include "door/bbs/build_send_list.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "door/bbs/name_search.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/files/files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/files_bbs_oracle.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::FindFilesBbsDescription;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedTmpfs;
using testing_support::WriteHostFile;

std::string Pad80(const std::string& text) {
  std::string field = text.substr(0, 80);
  field.resize(80, ' ');
  return field;
}

// One BIMODEM.PTH record, spelled out field by field.
std::string Record(const std::string& path, const std::string& description, char verify = 'Y') {
  return std::string("UNY") + verify + "NYYY" + Pad80(path) + std::string(80, ' ') +
         Pad80(description);
}

class SendList : public ::testing::Test, public DoorFixture {
 protected:
  SendList() { MakeHostDir(Host("FILES")); }

  // Bodies of tests that run once for every way of marking a block.
  void OneReadGivesWhatAScanPerNameGives();
  void ManyLongNamesStillGiveTheFirstMatch();

  // A door past run set-up whose request list holds `requests`.
  std::unique_ptr<Door> Prepared(const std::string& requests) {
    WriteHostFile(Host("BBS/FD$$$$$$.TMP"), requests);
    auto door = MakeDoor();
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    door->run().RequestListFile = "C:\\BBS\\FD$$$$$$.TMP";
    return door;
  }
  // BIMODEM.PTH as BuildSendList leaves it for `requests`.
  std::string Build(const std::string& requests) {
    door_ = Prepared(requests);
    EXPECT_EQ(EndsWith([&] { BuildSendList(*door_); }), std::nullopt);
    return ReadHostFile(TempHost("BIMODEM.PTH"));
  }
  std::string TempHost(const char* name = "") { return Host(std::string("BBS/1467ADA5/") + name); }
  // Ends the run of the last Build, so that the next one can make its directory again.
  void Finish() {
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

  ASSERT_EQ(pth.size(), 4 * kSendListRecordSize);
  EXPECT_EQ(pth.substr(0, 248), Record("C:\\FILES\\A.ZIP", "Nice game"));
  EXPECT_EQ(pth.substr(248, 248), Record("C:\\FILES\\B.ARJ", "Archive of B"));
  EXPECT_EQ(pth.substr(496, 248), Record("C:\\FILES\\C.LZH", "Tools"));
  EXPECT_EQ(pth.substr(744, 248),
            Record("C:\\Sysop\\News.txt", "File inserted by the System Operator (SysOp)"));
  // The include file is not counted; C.LZH does not exist and adds no bytes.
  EXPECT_EQ(door_->run().SendFileCount, 3);
  EXPECT_EQ(door_->run().SendByteCount, 350u);
}

TEST_F(SendList, DescriptionFromTheFirstLineThatMentionsTheName) {
  struct Row {
    const char* what;
    std::string files_bbs;
    std::string expected;  // description field, before filling up
  };
  const std::string x250(250, 'X');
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
  const std::string pth = Build(requests);
  ASSERT_EQ(pth.size(), std::size(rows) * kSendListRecordSize);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(pth.substr(i * kSendListRecordSize, kSendListRecordSize),
              Record(rows[i].request, rows[i].expected))
        << "request " << rows[i].request;
  }
}

TEST_F(SendList, SplitsRequestsIntoDirectoryAndName) {
  struct Row {
    std::string path;
    std::string directory;
    std::string name;
  };
  const std::string d70 = "C:\\" + std::string(67, 'D');
  const Row rows[] = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES", "A.ZIP"},
      {"C:\\A.ZIP", "C:\\", "A.ZIP"},
      {"C:A.ZIP", "C:", "A.ZIP"},
      {"\\A.ZIP", "\\", "A.ZIP"},
      {"A.ZIP", "", "A.ZIP"},
      {"C:\\FILES\\", "C:\\FILES", ""},
      {"C:\\FILES\\NEW\\A.ZIP", "C:\\FILES\\NEW", "A.ZIP"},
      {"C:\\FILES:B\\A.ZIP", "C:\\FILES:B", "A.ZIP"},
      {"C:\\FILES\\" + std::string(70, 'N'), "C:\\FILES", std::string(64, 'N')},
      {d70 + "\\A.ZIP", d70.substr(0, 67), "A.ZIP"},
  };
  for (const Row& row : rows) {
    std::string directory;
    std::string name;
    SplitRequestPath(row.path, directory, name);
    EXPECT_EQ(directory, row.directory) << row.path;
    EXPECT_EQ(name, row.name) << row.path;
  }
}

TEST_F(SendList, PathsAndOptions) {
  config.SetVerifyFiles('N');
  config.SetIncludeFile("c:\\news.txt");
  const std::string long_path = "C:\\FILES\\" + std::string(90, 'L');
  const std::string pth = Build("c:\\files\\lower.zip\r\n" + long_path + "\r\n");
  ASSERT_EQ(pth.size(), 3 * kSendListRecordSize);
  EXPECT_EQ(pth.substr(0, 248), Record("C:\\FILES\\LOWER.ZIP", "", 'N'));
  EXPECT_EQ(pth.substr(248, 248), Record(long_path.substr(0, 80), "", 'N'));
  EXPECT_EQ(pth.substr(496 + kSendListPath, 80), Pad80("c:\\news.txt"));
}

TEST_F(SendList, EmptyRequestList) {
  EXPECT_EQ(Build(""), "");
  Finish();
  config.SetIncludeFile("C:\\NEWS.TXT");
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
  const Row rows[] = {
      {'F', 3, 3, 3 * 10},     {'F', 256, 0, 256 * 10},  // the count has 8 bits
      {'F', 257, 1, 257 * 10}, {'C', 3, 0, 0},          {'N', 3, 0, 0},
  };
  WriteHostFile(Host("FILES/TEN"), "0123456789");
  for (const Row& row : rows) {
    config.SetUserInfoMode(row.mode);
    std::string requests;
    for (int i = 0; i < row.files; ++i) requests += "C:\\FILES\\TEN\r\n";
    const std::string pth = Build(requests);
    EXPECT_EQ(pth.size(), row.files * kSendListRecordSize);
    EXPECT_EQ(door_->run().SendFileCount, row.count) << row.mode << " " << row.files;
    EXPECT_EQ(door_->run().SendByteCount, row.bytes) << row.mode << " " << row.files;
    Finish();
  }
}

// The ways of marking a block that this machine has (byte by byte, and in vectors where it can),
// each used by every search while the object lives.
class EachMarker {
 public:
  EachMarker() {
    markers_.push_back(NameSearch::Marker::kPortable);
    if (NameSearch::BestMarker() != NameSearch::Marker::kPortable) {
      markers_.push_back(NameSearch::Marker::kAvx2);
    }
    if (NameSearch::BestMarker() == NameSearch::Marker::kAvx512) {
      markers_.push_back(NameSearch::Marker::kAvx512);
    }
  }
  ~EachMarker() { NameSearch::UseMarker(std::nullopt); }
  template <typename Test>
  void Run(Test test) {
    for (NameSearch::Marker marker : markers_) {
      SCOPED_TRACE("marker " + std::to_string(static_cast<int>(marker)));
      NameSearch::UseMarker(marker);
      test();
    }
  }

 private:
  std::vector<NameSearch::Marker> markers_;
};

// The send list reads each FILES.BBS once for all requested names, in blocks of many lines;
// every name must get what a scan of its own, line by line from the start of the file, gives it,
// wherever the blocks happen to end, however the blocks are marked.
TEST_F(SendList, OneReadGivesWhatAScanPerNameGives) {
  EachMarker().Run([&] { OneReadGivesWhatAScanPerNameGives(); });
}

void SendList::OneReadGivesWhatAScanPerNameGives() {
  std::mt19937 random(4711);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Few letters, so that names overlap and occur inside each other and inside descriptions.
  const std::string letters = "AB.Z[] a\r";
  auto text = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) {
      s += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
    }
    return s;
  };
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  for (int round = 0; round < 60; ++round) {
    std::string files_bbs;
    const int lines = pick(30);
    for (int i = 0; i < lines; ++i) {
      const int kind = pick(12);
      // Some lines reach beyond 255 characters, some beyond the smallest block.
      files_bbs += text(kind == 0 ? 240 + pick(40) : kind == 1 ? 500 + pick(600) : pick(100));
      files_bbs += kind == 2 ? "\n" : kind == 3 ? "\r\r\n" : "\r\n";
    }
    if (pick(4) == 0)
      files_bbs.insert(static_cast<std::size_t>(pick(static_cast<int>(files_bbs.size()) + 1)),
                       "\x1a");
    if (pick(4) == 0) files_bbs += text(pick(20));  // a last line without its line end
    WriteHostFile(Host("FILES/FILES.BBS"), files_bbs);
    std::vector<std::string> names;
    for (int i = pick(20); i > 0; --i) names.push_back(text(1 + pick(12)));
    if (!names.empty()) names.push_back(names.front());  // asked twice
    names.push_back("");                                 // no name: nothing is looked for
    for (std::size_t block : {std::size_t{512}, std::size_t{700}, std::size_t{64 * 1024},
                              platform::TextBlockReader::kDefaultBlockSize}) {
      const std::vector<std::string> once = FindFilesBbsDescriptions("C:\\FILES", names, block);
      ASSERT_EQ(once.size(), names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(once[i],
                  FindFilesBbsDescription("C:\\FILES", names[i], std::span<std::uint8_t>(buffer)))
            << "round " << round << " block " << block << " name '" << names[i] << "'\nFILES.BBS:\n"
            << files_bbs;
      }
    }
  }
}

// Names where the marking's words, stretches and blocks meet, and at the ends of the text, for
// every way of marking: each is found exactly where a scan of its own finds it.
TEST_F(SendList, NamesAtTheEdgesOfWordsBlocksAndTheText) {
  struct Row {
    const char* what;
    std::string files_bbs;
    std::vector<std::string> names;
  };
  auto at = [](std::size_t pos, const std::string& name, const std::string& after) {
    return std::string(pos, 'x') + name + after;
  };
  const Row rows[] = {
      // (A name found gives the line's text from character 14 on: the lines are that long.)
      {"one-character name as the file's last byte", "LINE\r\n" + at(14, "Q", ""), {"Q", "LINE"}},
      {"name as the file's last bytes", "LINE\r\n" + at(14, "AB.ZIP", ""), {"AB.ZIP"}},
      {"one-character name just before character 26",
       "LINE\r\n" + at(14, "Q", "\x1a") + "Z\r\n",
       {"Q", "Z"}},
      {"name cut by character 26", "LINE\r\n" + at(14, "AB.Z", "\x1a") + "IP\r\n", {"AB.ZIP"}},
      {"name in the last byte of a word", at(63, "Q", "\r\n"), {"Q"}},
      {"name across two words", at(62, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"name across two stretches", at(4093, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"name across a block of the smallest size", at(507, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"names in every byte of two words",
       at(0, "", "") +
           [] {
             std::string line;
             for (int i = 0; i < 128; ++i) line += static_cast<char>('A' + i % 3);
             return line + "\r\n";
           }(),
       {"AB", "BC", "CA", "ABCABCABC"}},
  };
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  EachMarker().Run([&] {
    for (const Row& row : rows) {
      WriteHostFile(Host("FILES/FILES.BBS"), row.files_bbs);
      for (std::size_t block : {std::size_t{512}, platform::TextBlockReader::kDefaultBlockSize}) {
        const std::vector<std::string> once =
            FindFilesBbsDescriptions("C:\\FILES", row.names, block);
        for (std::size_t i = 0; i < row.names.size(); ++i) {
          EXPECT_EQ(once[i], FindFilesBbsDescription("C:\\FILES", row.names[i],
                                                     std::span<std::uint8_t>(buffer)))
              << row.what << ", name " << row.names[i] << ", block " << block;
        }
      }
    }
  });
}

// Hundreds of long names made of many different bytes (more than the byte filter tells apart)
// still get their first lines.
TEST_F(SendList, ManyLongNamesStillGiveTheFirstMatch) {
  EachMarker().Run([&] { ManyLongNamesStillGiveTheFirstMatch(); });
}

void SendList::ManyLongNamesStillGiveTheFirstMatch() {
  std::mt19937 random(99);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name;
    for (int k = 0; k < 64; ++k) name += static_cast<char>(33 + random() % 200);
    names.push_back(name);
  }
  std::string files_bbs;
  for (int i = 0; i < 150; ++i) {
    // Mostly a line per name, some names twice, later lines giving a different description.
    const std::string& name = names[random() % names.size()];
    files_bbs += "LINE " + std::to_string(i) + "      " + name + " #" + std::to_string(i) + "\r\n";
  }
  WriteHostFile(Host("FILES/FILES.BBS"), files_bbs);
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  const std::vector<std::string> once = FindFilesBbsDescriptions("C:\\FILES", names);
  int found = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string single =
        FindFilesBbsDescription("C:\\FILES", names[i], std::span<std::uint8_t>(buffer));
    ASSERT_EQ(once[i], single) << "name " << i;
    if (single != std::string(80, ' ')) ++found;
  }
  EXPECT_GT(found, 80);
}

TEST_F(SendList, MissingRequestListEndsTheRun) {
  auto door = Prepared("C:\\FILES\\A.ZIP\r\n");
  for (const char* f : {"BIMODEM.CFG", "BIMODEM.LOG", "BIMODEM.DES"})
    WriteHostFile(TempHost(f), "w");
  std::remove(Host("BBS/FD$$$$$$.TMP").c_str());
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door); }), kExitFatal);
  EXPECT_NE(console_output->find("ULD ERROR --> Error on FD$$$$$$.TMP\x07"), std::string::npos);
  EXPECT_FALSE(HostExists(TempHost()));
}

TEST_F(SendList, SendListThatCannotBeCreatedEndsTheRun) {
  auto door = Prepared("C:\\FILES\\A.ZIP\r\n");
  for (const char* f : {"BIMODEM.CFG", "BIMODEM.LOG", "BIMODEM.DES"})
    WriteHostFile(TempHost(f), "w");
  MakeHostDir(TempHost("BIMODEM.PTH"));  // a directory in the way
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door); }), kExitFatal);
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
  for (int i = 0; i < 40; ++i) requests += "C:\\FILES\\A.ZIP\r\n";  // 9920 bytes of records
  WriteHostFile(Host("BBS/FD$$$$$$.TMP"), requests);
  ScopedTmpfs small(TempHost(), 4096);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs here";
  // The run holds its directory from the moment it is made: the small disk mounted over it is
  // the one the run is to work on.
  platform::ReleaseDirectory(door->run().TempDir);
  ASSERT_TRUE(platform::HoldDirectory(door->run().TempDir).ok());
  EXPECT_EQ(EndsWith([&] { BuildSendList(*door); }), kExitFatal);
  EXPECT_NE(console_output->find("ULD ERROR --> Error on C:\\BBS\\1467ADA5\\BIMODEM.PTH\x07"),
            std::string::npos);
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.PTH")));
}

}  // namespace
}  // namespace door
