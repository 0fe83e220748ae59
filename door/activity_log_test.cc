/*
 * Writes through LogActivity into real host directories and compares the bytes of the log, or
 * checks which file appeared. A test that needs other settings or another time changes the
 * fixture's config or clock before it makes the door. Left alone, the fixture gives 07-Mar-90
 * 21:45 and a BBS type that logs to ULD.LOG in the BBS directory.
 */
#include "door/activity_log.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

class ActivityLog : public ::testing::Test, public DoorFixture {};

TEST_F(ActivityLog, RemoteAccessLineInUldLog) {
  auto door = MakeDoor();
  LogActivity(*door, "ULD ERROR --> DORINFO1.DEF incorrect");
  LogActivity(*door, "second");
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  ULD ERROR --> DORINFO1.DEF incorrect\r\n"
            "07-Mar-90 21:45  second\r\n");
}

TEST_F(ActivityLog, ChoiceOfFileByBbsType) {
  struct Case {
    std::uint8_t type;
    const char* quick_path;
    const char* expected_file;  // host path under C:, nullptr = nothing written
  };
  // Types 0 and 3 belong to no kind and so keep no log, even with a QuickBBS path set.
  const Case cases[] = {
      {1, "C:\\QUICKBBS\\", "QUICKBBS/SYSTEM.LOG"},
      {1, "C:\\QUICKBBS", "QUICKBBSSYSTEM.LOG"},  // no backslash is put in
      {1, "", nullptr},
      {2, "C:\\QUICKBBS\\", "BBS/ULD.LOG"},
      {0, "C:\\QUICKBBS\\", nullptr},
      {3, "C:\\QUICKBBS\\", nullptr},
  };
  // Logging does not create directories, so the first row needs this one to be there.
  testing_support::MakeHostDir(Host("QUICKBBS"));
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " path " + c.quick_path);
    // A log left by an earlier row would otherwise be taken for this row's output.
    for (const char* f : {"QUICKBBS/SYSTEM.LOG", "QUICKBBSSYSTEM.LOG", "BBS/ULD.LOG"}) {
      std::remove(Host(f).c_str());
    }
    config.SetBbsType(c.type);
    config.SetQuickBbsPath(c.quick_path);
    LogActivity(*MakeDoor(), "x");
    // All three places are looked at, so a line that lands in the wrong file fails as well.
    for (const char* f : {"QUICKBBS/SYSTEM.LOG", "QUICKBBSSYSTEM.LOG", "BBS/ULD.LOG"}) {
      bool wanted = c.expected_file != nullptr && std::string(f) == c.expected_file;
      EXPECT_EQ(HostExists(Host(f)), wanted) << f;
    }
  }
}

TEST_F(ActivityLog, DateAndTimeFields) {
  struct Case {
    std::uint16_t year;
    std::uint8_t month, day, hour, minute;
    const char* stamp;
  };
  const Case cases[] = {
      {2005, 12, 31, 0, 0, "31-Dec-05 00:00  "},
      {1990, 1, 1, 9, 5, "01-Jan-90 09:05  "},
      {2026, 12, 16, 23, 59, "16-Dec-26 23:59  "},
      {2000, 2, 29, 12, 30, "29-Feb-00 12:30  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    std::remove(Host("BBS/ULD.LOG").c_str());
    clock.Set(c.year, c.month, c.day, c.hour, c.minute, 0);
    LogActivity(*MakeDoor(), "t");
    EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")), std::string(c.stamp) + "t\r\n");
  }
}

TEST_F(ActivityLog, DateIsReadBeforeTimeAtMidnight) {
  clock.Set(1990, 3, 7, 23, 59, 59);
  // The clock passes midnight between the two reads, so the line pairs the old date with the new
  // time. Reading the time first would give 23:59.
  clock.roll_after_date = true;
  clock.after_date = platform::DosDate{1990, 3, 8, 0};
  clock.after_time = platform::DosTime{0, 0, 0, 0};
  LogActivity(*MakeDoor(), "midnight");
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")), "07-Mar-90 00:00  midnight\r\n");
}

TEST_F(ActivityLog, LineIsCutAt255) {
  LogActivity(*MakeDoor(), std::string(300, 'x'));
  std::string log = ReadHostFile(Host("BBS/ULD.LOG"));
  // The stamp and its two blanks take 17 characters, so 238 of the 300 are kept; the line end is
  // added after the cut, which makes 255 + 2.
  ASSERT_EQ(log.size(), 257u);
  EXPECT_EQ(log.substr(255), "\r\n");
}

TEST_F(ActivityLog, AnExistingLogThatCannotBeOpenedIsNeverEmptied) {
  WriteHostFile(Host("BBS/ULD.LOG"), "old line\r\n");
  // A log that is present but read-only must not be treated as missing and created afresh, which
  // would lose the old lines.
  testing_support::SetHostMode(Host("BBS/ULD.LOG"), 0444);
  LogActivity(*MakeDoor(), "lost");
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")), "old line\r\n");
}

TEST_F(ActivityLog, AppendsToAnExistingLog) {
  // DOS names ignore case but the host's may not, so a careless lookup would start a second log
  // beside this one.
  WriteHostFile(Host("BBS/uld.log"), "old line\r\n");
  LogActivity(*MakeDoor(), "new");
  EXPECT_EQ(ReadHostFile(Host("BBS/uld.log")), "old line\r\n07-Mar-90 21:45  new\r\n");
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG"))) << "the existing name is found in any case";
}

TEST_F(ActivityLog, MissingDirectoryLosesTheLineSilently) {
  config.SetBbsType(1);
  config.SetQuickBbsPath("C:\\NOWHERE\\");
  LogActivity(*MakeDoor(), "lost");
  // The lost line must not bring the missing directory into being.
  EXPECT_FALSE(HostExists(Host("NOWHERE")));
}

}  // namespace
}  // namespace door
