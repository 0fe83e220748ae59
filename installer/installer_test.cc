/*
 * Checks the installer's screen, messages, ending and path tests against a screen model whose
 * cells, delays and cursor can be read back. Most tests use the shared fixture and call Start
 * before touching the installer; the two ShowMessage tests build an Installer by hand to watch the
 * sweep from inside, through the keyboard poll or the delay function. DirectoryPart is tested as a
 * plain function.
 */
#include "installer/installer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/paths.h"
#include "tests/support/door_fixture.h"
#include "tests/support/installer_fixture.h"

namespace installer {
namespace {

using testing_support::AnswerKeyboard;
using testing_support::EndsWith;
using testing_support::FakeKeyboard;
using testing_support::InstallerFixture;
using testing_support::MakeHostDir;
using testing_support::Tone;
using testing_support::WriteHostFile;

const std::string kBlanks50(50, ' ');

class InstallerTest : public ::testing::Test, public InstallerFixture {};

TEST_F(InstallerTest, DrawsThreeBoxesTheTitlesAndTheMessageLabel) {
  Start();
  struct Box {
    int top;
    int bottom;
  };
  // Each box is given by its top and bottom row; the columns are 1 and 80 throughout, which leaves
  // 78 cells of bar between the corners.
  for (const Box& box : {Box{1, 4}, Box{5, 21}, Box{22, 25}}) {
    SCOPED_TRACE(box.top);
    EXPECT_EQ(screen.At(1, box.top).ch, 213);
    EXPECT_EQ(screen.At(80, box.top).ch, 184);
    EXPECT_EQ(screen.At(1, box.bottom).ch, 212);
    EXPECT_EQ(screen.At(80, box.bottom).ch, 190);
    EXPECT_EQ(screen.Text(2, box.top, 78), std::string(78, '\xCD'));
    EXPECT_EQ(screen.At(1, box.top + 1).ch, 179);
    EXPECT_EQ(screen.At(80, box.bottom - 1).ch, 179);
    EXPECT_EQ(screen.At(1, box.top).attr, 0x03);
    EXPECT_EQ(screen.At(80, box.bottom - 1).attr, 0x03);
  }
  for (int row : {2, 3}) {
    EXPECT_EQ(screen.Text(2, row, 9), "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2");
    EXPECT_EQ(screen.Text(71, row, 9), "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0");
    EXPECT_EQ(screen.At(2, row).attr, 0x03);
    EXPECT_EQ(screen.At(79, row).attr, 0x03);
  }
  EXPECT_EQ(screen.Text(12, 2, 58), kTitleText);
  EXPECT_EQ(screen.At(12, 2).attr, 0x0B);
  // The title starts at column 12 and has 58 characters, so 69 is its last cell; both ends must
  // have the title colour.
  EXPECT_EQ(screen.At(69, 2).attr, 0x0B);
  EXPECT_EQ(screen.At(12, 3).attr, 0x03);
  EXPECT_EQ(screen.Text(3, 23, 18), "Related message : ");
  EXPECT_EQ(screen.At(3, 23).attr, 0x03);
  EXPECT_EQ(Row(6), "\xB3" + std::string(78, ' ') + "\xB3");  // the question box is empty
  // The inside has the clearing colour, not the frame colour around it.
  EXPECT_EQ(screen.At(2, 6).attr, 0x07);
  EXPECT_EQ(installer.current_row(), 5);
  EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(InstallerTest, NextRowMovesDownAndScrollsTheQuestionBoxAtTheBottom) {
  Start();
  // DrawScreen leaves the row at 5, so a count of 2 gives 7.
  EXPECT_EQ(installer.NextRow(2), 7);
  EXPECT_EQ(installer.NextRow(0), 7);
  EXPECT_EQ(installer.NextRow(1), 8);
  EXPECT_EQ(installer.NextRow(12), 20);  // no scrolling yet
  // A marker on the last row shows how far the scrolling goes: two rows too many move it from 20
  // to 18, and one more to 17.
  screen.WriteAt(3, 20, "LAST", 0x03);
  EXPECT_EQ(installer.NextRow(2), 20);  // two lines up, one empty line between
  EXPECT_EQ(screen.Text(3, 18, 4), "LAST");
  EXPECT_EQ(screen.Text(2, 19, 78), std::string(78, ' '));
  EXPECT_EQ(screen.Text(2, 20, 78), std::string(78, ' '));
  EXPECT_EQ(screen.At(2, 20).attr, 0x07);
  // The scrolled area covers columns 2 to 79, so the frame at 1 and 80 must not move with the
  // text.
  EXPECT_EQ(screen.At(1, 20).ch, 179);  // the frame stays
  EXPECT_EQ(screen.At(80, 20).ch, 179);
  EXPECT_EQ(screen.At(1, 21).ch, 212);
  EXPECT_EQ(installer.NextRow(1), 20);
  EXPECT_EQ(screen.Text(3, 17, 4), "LAST");
}

TEST_F(InstallerTest, ShowMessageSweepsTwentyTimesWhenNoKeyIsPressed) {
  Start();
  installer.ShowMessage("Path not available", 0x0E);
  ASSERT_EQ(keyboard.messages.size(), 1u);
  EXPECT_EQ(keyboard.messages[0], (AnswerKeyboard::Message{"Path not available", 0x0E}));
  EXPECT_EQ(tones, std::vector<Tone>{(Tone{200, 300})});
  // The text has 18 characters, so 20 sweeps make 360 steps, and at 20 ms each that is 7200 ms.
  EXPECT_EQ(screen.delay_count(), 20u * 18u);  // one 20 ms step per column, 20 sweeps
  EXPECT_EQ(screen.delayed_ms(), 20u * 18u * 20u);
  EXPECT_EQ(screen.Text(21, 23, 50), kBlanks50);
  EXPECT_EQ(screen.Text(21, 24, 50), kBlanks50);
  EXPECT_EQ(screen.At(21, 23).attr, 0x07);
  EXPECT_EQ(screen.At(70, 24).attr, 0x07);
  // The label runs from column 3 to 20 and the wiped part starts at 21; an error of one column
  // would damage the label.
  EXPECT_EQ(screen.At(20, 23).ch, ' ');  // the label's last column
  EXPECT_EQ(screen.Text(3, 23, 18), "Related message : ");
}

// A keyboard that keeps what the sweep row shows at each poll.
class SweepWatcher : public FakeKeyboard {
 public:
  explicit SweepWatcher(const platform::Screen& screen) : screen_(screen) {}
  // ShowMessage polls after a sweep and before it blanks the rows, so this is the moment when the
  // message is still up. Sixty columns are read, ten more than a message may fill, to catch text
  // that was not cut.
  bool KeyPressed() override {
    message = screen_.Text(21, 23, 60);
    sweep = screen_.Text(21, 24, 60);
    return FakeKeyboard::KeyPressed();
  }
  std::string message;
  std::string sweep;

 private:
  const platform::Screen& screen_;
};

TEST(ShowMessage, AKeyEndsItAfterTheSweepAndIsNotPassedOn) {
  platform::Screen screen;
  SweepWatcher keyboard(screen);
  keyboard.Type("x");
  keyboard.Extended(platform::kScanLeft);
  // The tone, exit and leave services stay empty: Beep skips an empty tone, and the other two are
  // used by StopInstaller alone.
  InstallerServices services;
  services.screen = &screen;
  services.keyboard = &keyboard;
  Installer installer(services);
  const std::string long_text(60, 'M');
  installer.ShowMessage(long_text, 0x0C);
  // "x" is one key and the extended key counts as two, so three polls find a key and the fourth
  // ends the draining.
  EXPECT_EQ(keyboard.polls, 4);  // three keys waiting, then none
  EXPECT_TRUE(keyboard.keys.empty());
  // The keys were waiting before the call, yet one full sweep still runs, over 50 columns and not
  // 60.
  EXPECT_EQ(screen.delay_count(), 50u);  // one sweep over the 50 characters shown
  EXPECT_EQ(keyboard.message, std::string(50, 'M') + std::string(10, ' '));
  EXPECT_EQ(keyboard.sweep, std::string(60, ' '));  // the block is gone after a sweep
  EXPECT_EQ(screen.Text(21, 23, 50), kBlanks50);
}

TEST(ShowMessage, TheBlockWalksInTheMessageColourOneColumnAStep) {
  platform::Screen screen;
  std::vector<int> block_columns;
  // The delay falls between drawing the block and erasing it, so each call should find one block.
  // All 80 columns are searched, so a block left behind would add an extra entry to the list.
  screen.SetDelayFunction([&](std::uint16_t ms) {
    EXPECT_EQ(ms, 20);
    for (int column = 1; column <= 80; ++column) {
      if (screen.At(column, 24).ch == 219) {
        block_columns.push_back(column);
        EXPECT_EQ(screen.At(column, 24).attr, 0x0E);
      }
    }
  });
  FakeKeyboard keyboard;
  // With a key waiting the message ends after the first sweep; without it the three columns would
  // be listed twenty times.
  keyboard.Type("k");
  InstallerServices services;
  services.screen = &screen;
  services.keyboard = &keyboard;
  Installer installer(services);
  installer.ShowMessage("ABC", 0x0E);
  EXPECT_EQ(block_columns, (std::vector<int>{21, 22, 23}));
}

TEST_F(InstallerTest, StopInstallerWithoutTextEndsQuietlyWithCodeZero) {
  MakeHostDir(Host("OTHER"));
  Start();
  // Moves away from the start directory first, so that finding C:\BBS at the end proves that
  // StopInstaller went back.
  ASSERT_TRUE(platform::ChangeDir("C:\\OTHER").ok());
  EXPECT_EQ(EndsWith([&] { installer.StopInstaller(""); }), 0);
  // An empty text bypasses ShowMessage and the extra beep, so there is neither sound nor message.
  EXPECT_TRUE(tones.empty());
  EXPECT_TRUE(keyboard.messages.empty());
  for (int row = 22; row <= 25; ++row) {
    EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(screen.At(1, row).attr, 0x07) << row;
  }
  EXPECT_EQ(screen.At(1, 21).ch, 212);  // the question box stays
  std::string dir;
  ASSERT_TRUE(platform::CurrentDir(dir).ok());
  EXPECT_EQ(dir, "C:\\BBS");
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 21);
  EXPECT_EQ(screen.text_attr(), screen.start_attr());
}

TEST_F(InstallerTest, StopInstallerWithTextShowsItInLightRedAndBeepsOnceMore) {
  Start();
  EXPECT_EQ(EndsWith([&] { installer.StopInstaller("ULDCFG aborted, no changes made !"); }), 16);
  EXPECT_EQ(keyboard.messages,
            (std::vector<AnswerKeyboard::Message>{{"ULDCFG aborted, no changes made !", 0x0C}}));
  // The first tone comes from ShowMessage, the second from StopInstaller itself.
  EXPECT_EQ(tones, (std::vector<Tone>{{200, 300}, {200, 300}}));
  // The label has gone too, since the whole message box is scrolled away.
  EXPECT_EQ(Row(23), std::string(80, ' '));
}

TEST_F(InstallerTest, CheckPathAvailableTakesExistingDirectoriesAndDrives) {
  MakeHostDir(Host("QUICKBBS"));
  WriteHostFile(Host("QUICKBBS/FILE.TXT"), "x");
  Start();
  struct Case {
    const char* path;
    bool ok;
  };
  // The refusals cover different routes: "\" is empty once stripped, "1:" has no drive letter,
  // "D:" is not mapped, and FILE.TXT exists but is a file.
  const Case cases[] = {
      {"C:\\QUICKBBS\\", true},
      {"C:\\QUICKBBS", true},
      {"c:\\quickbbs\\", true},
      {"C:\\", true},
      {"C:", true},
      {"c:", true},
      {"..", true},
      {"\\", false},
      {"/QUICKBBS/", true},
      {"C:\\QUICKBBS\\\\", true},  // one backslash goes, the doubled one is a separator
      {"D:", false},
      {"1:", false},
      {"C:\\NOPE\\", false},
      {"C:\\QUICKBBS\\FILE.TXT", false},
      {"", false},
      {"D:\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this a refusal from the case before would still be listed and fail the next accepted
    // path.
    keyboard.Reset();
    EXPECT_EQ(installer.CheckPathAvailable(c.path), c.ok);
    if (c.ok) {
      EXPECT_TRUE(keyboard.messages.empty());
    } else {
      EXPECT_EQ(keyboard.messages,
                (std::vector<AnswerKeyboard::Message>{{"Path not available", 0x0E}}));
    }
  }
}

TEST_F(InstallerTest, CheckFileExistsTakesOnlyExistingFiles) {
  MakeHostDir(Host("FD"));
  WriteHostFile(Host("FD/FILEDOOR.CFG"), "x");
  WriteHostFile(Host("FD/.hidden"), "x");
  WriteHostFile(Host("FD/READONLY.CFG"), "x");
  // Existence is what counts: a file without write permission must still be accepted.
  testing_support::SetHostMode(Host("FD/READONLY.CFG"), 0444);
  Start();
  struct Case {
    const char* name;
    bool ok;
  };
  // A directory is refused with and without its trailing backslash, so a name that exists is not
  // enough.
  const Case cases[] = {
      {"C:\\FD\\FILEDOOR.CFG", true},
      {"c:\\fd\\filedoor.cfg", true},
      {"C:\\FD\\READONLY.CFG", true},
      {"C:\\FD\\.hidden", true},
      {"C:\\FD", false},
      {"C:\\FD\\", false},
      {"C:\\FD\\NOPE.CFG", false},
      {"", false},
      {"D:\\FD\\FILEDOOR.CFG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    EXPECT_EQ(installer.CheckFileExists(c.name), c.ok);
    EXPECT_EQ(keyboard.messages.size(), c.ok ? 0u : 1u);
    if (!c.ok) {
      EXPECT_EQ(keyboard.messages[0], (AnswerKeyboard::Message{"File not found", 0x0E}));
    }
  }
}

TEST(DirectoryPart, KeepsADriveColonAndTheRootBackslash) {
  struct Case {
    const char* name;
    const char* dir;
  };
  // The cut falls at the last separator: "C:\FD\" loses only its final backslash, while
  // "\FILEDOOR.UPD" has its separator at index 0 with no colon before it and gives an empty
  // result. The slash cases follow the same rules as the backslash ones.
  const Case cases[] = {
      {"C:\\FD\\FILEDOOR.UPD", "C:\\FD"},
      {"C:\\FILEDOOR.UPD", "C:\\"},
      {"C:FILEDOOR.UPD", "C:"},
      {"FILEDOOR.UPD", ""},
      {"\\FILEDOOR.UPD", ""},
      {"FD\\FILEDOOR.UPD", "FD"},
      {"C:\\FD\\", "C:\\FD"},
      {"/srv/bbs/FILEDOOR.UPD", "/srv/bbs"},
      {"C:/FILEDOOR.UPD", "C:/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryPart(c.name), c.dir) << c.name;
}

}  // namespace
}  // namespace installer
