#include "door/bbs/read_dor_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::WriteHostFile;
std::string TwelveLines(const std::string& last, const std::string& end = "\r\n") {
  std::string text;
  for (int i = 1; i <= 11; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  return text + last + end;
}

class ReadDorInfoTest : public ::testing::Test, public testing_support::PreparedDoorFixture {};

TEST_F(ReadDorInfoTest, DorInfoLineTwelve) {
  struct Row {
    const char* what;
    std::string content;
    // TimeLeft is stored as 16 unsigned bits, so -1 can't be a real result.
    int time_left;  // -1: the run ends
  };
  const Row rows[] = {
      {"45 between blanks", TwelveLines("  45 \t"), 45},
      {"hexadecimal", TwelveLines("$2D"), 45},
      {"no line end after line 12", TwelveLines("30", ""), 30},
      {"LF line ends", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", 12},
      {"end-of-file character after line 12", TwelveLines("20") + "\x1aMORE\r\n", 20},
      {"65536 keeps the low 16 bits", TwelveLines("65537"), 1},
      {"a 13th, empty line", TwelveLines("45") + "\r\n", -1},
      {"a 13th line", TwelveLines("45") + "EXTRA\r\n", -1},
      {"11 lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n45\r\n", -1},
      {"empty file", "", -1},
      {"line 12 not a number", TwelveLines("45 minutes"), -1},
      {"line 12 empty", TwelveLines(""), -1},
  };
  for (const Row& row : rows) {
    WriteHostFile(Host("BBS/DORINFO1.DEF"), row.content);
    auto door = Prepared();
    door->run().AnsiColour = false;  // as EXITINFO.BBS left it for a caller without ANSI
    if (row.time_left >= 0) {
      EXPECT_EQ(EndsWith([&] { ReadDorInfo(*door); }), std::nullopt) << row.what;
      EXPECT_EQ(door->run().TimeLeft, row.time_left) << row.what;
      EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);  // the next row starts anew
    } else {
      ExpectFatal(*door, &ReadDorInfo, "DORINFO1.DEF incorrect", row.what);
      EXPECT_EQ(console_output->find("\x1b["), std::string::npos) << "no colour: " << row.what;
    }
  }
}

TEST_F(ReadDorInfoTest, DorInfoPlaceByBbsType) {
  MakeHostDir(Host("QUICKBBS"));
  // Different minutes in each directory show which file was read: 11 or 22.
  WriteHostFile(Host("QUICKBBS/DORINFO1.DEF"), TwelveLines("11"));
  WriteHostFile(Host("BBS/DORINFO1.DEF"), TwelveLines("22"));
  config.SetBbsType(1);
  auto quick = MakeDoor();
  ReadDorInfo(*quick);
  EXPECT_EQ(quick->run().TimeLeft, 11);
  config.SetBbsType(2);
  auto remote = MakeDoor();
  ReadDorInfo(*remote);
  EXPECT_EQ(remote->run().TimeLeft, 22);
}

TEST_F(ReadDorInfoTest, MissingDorInfoEndsTheRun) {
  // Nothing is written here, so opening fails before any line is counted, unlike the empty file
  // above.
  auto door = Prepared();
  ExpectFatal(*door, &ReadDorInfo, "DORINFO1.DEF incorrect", "missing");
}

}  // namespace
}  // namespace door
