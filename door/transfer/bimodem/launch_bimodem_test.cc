/*
 * Drives LaunchBimodem, CommandTail and ShowLocalModeScreen with recorded child programs and a
 * readable screen, so no real transfer program starts. A test sets the configuration, gets a door
 * from Prepared, may switch it to local mode or choose the child's result, and launches. It then
 * looks at the recorded calls, the console output, the screen cells and the activity log.
 */
#include "door/transfer/bimodem/launch_bimodem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/door.h"
#include "door/prepare_run.h"
#include "platform/files/paths.h"
#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// The times, limits and port in this tail are those of the prepared run, so they must change
// together with the fixture's values.
const std::string kTail = " /\x10 BIMODEM.DES /B 2400 /L 1 /T 45 /S 1024000";

// A run past PrepareRun, with the values the earlier steps would have gathered.
class Launch : public ::testing::Test, public CallerFixture {
 protected:
  // An empty swap path selects the plain start; the swapping test sets its own path before it
  // makes the door.
  void SetUp() override {
    config.SetSwapPath("");
    config.SetBimodemProgram("C:\\PROTOCOL\\BIMODEM.COM");
  }
  std::unique_ptr<Door> Prepared() { return LaunchReadyDoor(); }
  // The cast is there because the screen is reached through a Door that is not const; the row is
  // only read.
  std::string Row(const Door& d, int row) { return const_cast<Door&>(d).screen().Text(1, row, 80); }
  // Index 0 is row 1, so the side bars, drawn from row 2 to row 24, are found at substr(1, 23).
  std::string Column(Door& d, int column) {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += static_cast<char>(d.screen().At(column, row).ch);
    return s;
  }
};

TEST_F(Launch, CommandTailByteForByte) {
  auto door = Prepared();
  EXPECT_EQ(CommandTail(door->run()), kTail);
  // The explicit length of 19 covers the blank, the slash, the byte 10h, a blank, the eleven
  // characters of the file name and " /B ".
  EXPECT_EQ(kTail.substr(0, 19), std::string(" /\x10 BIMODEM.DES /B ", 19));
}

// The launch changes to the temporary directory before the child starts and returns to the start
// directory afterwards; both are checked. The old log is deleted after the run, so that a later
// conversion cannot leave stale lines to be accounted.
TEST_F(Launch, PlainRunInTheTemporaryDirectory) {
  auto door = Prepared();
  WriteHostFile(Host("BBS/DSZ.LOG"), "old log");
  LaunchBimodem(*door);
  ASSERT_EQ(children.calls.size(), 1u);
  EXPECT_EQ(children.calls[0].program, "C:\\PROTOCOL\\BIMODEM.COM");
  EXPECT_EQ(children.calls[0].parameters, kTail) << "the tail keeps its leading blank";
  EXPECT_EQ(children.calls[0].current_dir, door->run().TempDir.str());
  std::string dir;
  ASSERT_TRUE(platform::CurrentDir(dir).ok());
  EXPECT_EQ(dir, "C:\\BBS");
  EXPECT_EQ(*console_output, " \xFE Spawning: 'C:\\PROTOCOL\\BIMODEM.COM" + kTail + "'\n\r\n\r");
  EXPECT_FALSE(HostExists(Host("BBS/DSZ.LOG"))) << "the old DSZ-style log is removed";
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG"))) << "result 0: nothing logged";
}

// Result 2 is the DOS error "file not found", which adds a fourth line with the mapped host path.
TEST_F(Launch, FailedStartIsLoggedInThreeLines) {
  auto door = Prepared();
  children.result = 2;
  LaunchBimodem(*door);
  std::string log = ReadHostFile(Host("BBS/ULD.LOG"));
  const std::string stamp = "07-Mar-90 21:45  ";
  // The comparison stops after the 13 characters of "Mem. avail.: " because the amount of free
  // memory varies; it only has to be above zero.
  EXPECT_EQ(log.substr(0, log.find("Mem. avail.: ") + 13),
            stamp + "Bimodem <tm> ended with ErrorLevel : 2\r\n" + stamp +
                "                        Commandline: " + kTail + "\r\n" + stamp +
                "                        Mem. avail.: ");
  EXPECT_GT(std::atoi(log.substr(log.find("Mem. avail.: ") + 13).c_str()), 0);
  // "File not found" also says where the host looked, the program's DOS path mapped.
  EXPECT_NE(log.find(stamp + "                        Not found at: " + Host("PROTOCOL") +
                     "/BIMODEM.COM\r\n"),
            std::string::npos)
      << log;
}

// The result is a signed 16-bit number, so -1 must not be logged as 65535.
TEST_F(Launch, NegativeResultKeepsItsSign) {
  auto door = Prepared();
  children.result = -1;
  LaunchBimodem(*door);
  EXPECT_NE(ReadHostFile(Host("BBS/ULD.LOG")).find("ErrorLevel : -1\r\n"), std::string::npos);
}

TEST_F(Launch, StatusBarsByUserInfoMode) {
  // The parts add up to the full row: 8 + 35 + 11 + 25 + 1 = 80.
  const std::string bottom =
      " User : Joe Caller                             City : Springfield               ";
  // Both side bars are 23 characters long, one for each row from 2 to 24. A time limit of -1 is
  // shown as it is, padded to five.
  const std::string left = " File: 3 Byte:    350  ";
  const std::string right = " Time:   -1 Left:   45 ";
  struct Case {
    char mode;
    bool bottom_bar, side_bars;
  };
  // 'X' stands for a mode the code has no case for: everything but 'N' gets the bottom bar, and
  // only 'F' the side bars.
  for (const Case& c : {Case{'F', true, true}, Case{'C', true, false}, Case{'N', false, false},
                        Case{'X', true, false}}) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    config.SetUserInfoMode(c.mode);
    auto door = Prepared();
    LaunchBimodem(*door);
    EXPECT_EQ(Row(*door, 25) == bottom, c.bottom_bar) << Row(*door, 25);
    EXPECT_EQ(Column(*door, 1).substr(1, 23) == left, c.side_bars);
    EXPECT_EQ(Column(*door, 80).substr(1, 23) == right, c.side_bars);
    if (c.bottom_bar) {
      for (int col = 1; col <= 80; ++col) EXPECT_EQ(door->screen().At(col, 25).attr, 0x70);
    }
    if (c.side_bars) {
      for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(door->screen().At(1, row).attr, 0x70);
        EXPECT_EQ(door->screen().At(80, row).attr, 0x70);
      }
    }
    EXPECT_EQ(children.calls.size(), 1u);
    // The recorder outlives each door, so the next mode would otherwise count this call too.
    children.calls.clear();
  }
}

// The swapped start passes the program, a blank and the tail, which begins with a blank of its
// own. The child's parameters come without either, unlike in the plain start.
TEST_F(Launch, SwappedRunGetsProgramAndTail) {
  config.SetSwapPath("C:\\");
  auto door = Prepared();
  LaunchBimodem(*door);
  ASSERT_EQ(children.calls.size(), 1u);
  EXPECT_EQ(children.calls[0].program, "C:\\PROTOCOL\\BIMODEM.COM");
  EXPECT_EQ(children.calls[0].parameters, kTail.substr(1));
  EXPECT_EQ(children.calls[0].current_dir, door->run().TempDir.str());
}

TEST_F(Launch, LocalModeRunsTheShellOrShowsTheNotice) {
  config.SetLocalShell(true);
  setenv("COMSPEC", "C:\\BIN\\COMMAND.COM", 1);
  auto door = Prepared();
  door->run().LocalMode = true;
  LaunchBimodem(*door);
  // The environment belongs to the whole process, so it is cleared before an assertion can leave
  // the test.
  unsetenv("COMSPEC");
  ASSERT_EQ(children.calls.size(), 1u);
  EXPECT_EQ(children.calls[0].program, "C:\\BIN\\COMMAND.COM");
  EXPECT_EQ(children.calls[0].current_dir, door->run().TempDir.str());
  EXPECT_EQ(Row(*door, 25), std::string(80, ' ')) << "no status bars in local mode";

  children.calls.clear();
  config.SetLocalShell(false);
  auto notice = Prepared();
  notice->run().LocalMode = true;
  LaunchBimodem(*notice);
  // With no shell allowed, the notice takes the child's place, and the result stays 0, so nothing
  // is logged.
  EXPECT_TRUE(children.calls.empty());
  EXPECT_EQ(notice->screen().delayed_ms(), 5000u);
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
}

TEST_F(Launch, LocalModeScreen) {
  auto door = Prepared();
  platform::Screen& screen = door->screen();
  std::string top, line12, line13;
  std::uint8_t corner_attr = 0, text_attr = 0;
  platform::Rect window_during;
  // The screen is cleared as soon as the delay ends, so the notice can only be read from inside
  // the delay.
  screen.SetDelayFunction([&](std::uint16_t) {
    top = screen.Text(1, 2, 80);
    line12 = screen.Text(1, 12, 80);
    line13 = screen.Text(1, 13, 80);
    corner_attr = screen.At(2, 2).attr;
    text_attr = screen.At(32, 12).attr;
    window_during = screen.window();
  });
  ShowLocalModeScreen(*door);
  const std::string title = "ULD - FileDoor <tm> to Bimodem <tm> Interface";
  // A blank, a corner, 76 bars, a corner and a blank make 80 cells. The title's 45 characters
  // start (76 - 45) / 2 = 15 bars after the corner.
  std::string expected_top = " \xD5" + std::string(76, '\xCD') + "\xB8 ";
  expected_top.replace(2 + (76 - title.size()) / 2, title.size(), title);
  EXPECT_EQ(top, expected_top);
  // Centred rows count from the window's top, which is screen row 2, so window row 11 appears in
  // screen row 12.
  EXPECT_EQ(line12.substr(31, 19), "L O C A L   M O D E");
  EXPECT_EQ(line13.substr(20, 40), "B I M O D E M <tm>   C O M E S   H E R E");
  EXPECT_EQ(corner_attr, 0x13);
  EXPECT_EQ(text_attr, 0x1F);
  EXPECT_EQ(window_during, (platform::Rect{2, 2, 79, 24}));
  EXPECT_EQ(screen.delayed_ms(), 5000u);
  // The full window must be back, or later output would stay inside the notice's area.
  EXPECT_EQ(screen.window(), (platform::Rect{1, 1, 80, 25}));
  EXPECT_EQ(screen.At(40, 12).attr, 0x07) << "cleared to light grey on black";
  EXPECT_EQ(screen.At(40, 12).ch, ' ');
  EXPECT_TRUE(console_output->empty()) << "nothing for the caller or the console";
}

}  // namespace
}  // namespace door
