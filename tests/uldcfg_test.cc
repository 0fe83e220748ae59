// The built installer in a real terminal: uldcfg runs in an 80x25 tmux pane on a copy of the
// built door program, keys are typed and the pane is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/config_block.h"
#include "platform/process/delay.h"
#include "tests/support/endpoints.h"
#include "tests/support/run_program.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"
#include "tests/support/uld_session_fixture.h"

namespace {

using testing_support::HostExists;
using testing_support::HostMtime;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::SetHostMode;
using testing_support::SetHostMtime;
using testing_support::TmuxSession;
using testing_support::Utf8Columns;
using testing_support::WriteHostFile;

// ULD_BINARY_DIR has to be a string literal supplied by the build. The tests read these two
// programs and patch only copies of them, so one test's settings never show up in another's door.
const std::string kUld = std::string(ULD_BINARY_DIR) + "/uld";
const std::string kUldcfg = std::string(ULD_BINARY_DIR) + "/uldcfg";

// Each prompt is padded to 51 columns and drawn from column 3, so its answer field starts at 3 +
// 51 = 54, which is kFieldColumn. A prompt text that changes length breaks that sum.
const std::string kPromptBbsType = "Type of BBS ULD will assume                      : ";
const std::string kPromptQuickBbs = "Enter path for QuickBBS master directory         : ";
const std::string kPromptSwap = "Path used for swap-file (empty->no swapping)     : ";
const std::string kPromptUpd = "Path & name of FileDoor <tm> FILEDOOR.UPD file   : ";
const std::string kPromptCfg = "Path & name of FileDoor <tm> control file        : ";
const std::string kPromptBimodem = "Path & name of Bimodem <tm> program file         : ";
const std::string kPromptBimodemCfg = "Path & name of Bimodem <tm> configuration file   : ";
const std::string kPromptInclude = "Path & name of included file (empty->no include) : ";
const std::string kPromptShell = "Do you want a shell when LOCAL mode        [Y/N] : ";
const std::string kPromptVerify = "Do you want files to be verified           [Y/N] : ";
const std::string kPromptInfo = "[F]ull, [C]ondensed or [N]o user info    [F/C/N] : ";
const std::string kPromptFossil = "Fossil port to use (-1 lets ULD sort it out)     : ";
const std::string kAborted = "ULDCFG aborted, no changes made !";

// Rows and columns count from 1, as on the terminal, so indexing a vector of rows or cells needs a
// minus 1. The message column follows from the 18-column label "Related message : " at column 3: 3
// + 18 = 21.
constexpr int kMessageRow = 23;
constexpr int kMessageColumn = 21;
constexpr int kFieldColumn = 54;

// Gives the offset of the first occurrence of the marker, or npos without one. The offsets of the
// value fields used further down (9, 570, 575) all count from this position.
std::size_t MarkerPosition(const std::string& image) {
  const auto marker = common::ConfigMarker();
  return image.find(std::string(marker.begin(), marker.end()));
}

// Waits for the question `prompt` on `row`, then types `keys`.
void Answer(TmuxSession& s, int row, const std::string& prompt, const std::string& keys) {
  // An ASSERT in a helper only leaves the helper, not the test that called it. After one question
  // has failed to appear, this check makes the remaining calls return at once instead of each
  // waiting for its own timeout.
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(s.WaitForTextAt(row, 3, prompt))
      << "no question on row " << row << ": " << prompt << "\nrow: " << s.Row(row);
  s.Type(keys);
}

// Waits for `message` on the message line in `attr`, presses a key to end it and waits until
// the line is empty again.
void Acknowledge(TmuxSession& s, const std::string& message, std::uint8_t attr) {
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(s.WaitForTextAt(kMessageRow, kMessageColumn, message))
      << "row 23: " << s.Row(kMessageRow);
  // Only the first cell of the message is compared, so this tells an error colour from a warning
  // colour but does not prove that the whole text has it.
  EXPECT_EQ(s.Cells()[kMessageRow - 1][kMessageColumn - 1].attr, attr) << message;
  s.Type("x");
  // Fifty blanks cover columns 21 to 70. Waiting for them shows that the installer has taken the
  // key, so keys typed next go to the question and not to the message.
  ASSERT_TRUE(s.WaitForTextAt(kMessageRow, kMessageColumn, std::string(50, ' ')));
}

// Answers every question for Remote Access; the last answer is `last`.
void AnswerRemoteAccess(TmuxSession& s, const std::string& last) {
  // Type 2 has no QuickBBS question, so the swap question comes straight after it on row 17. Row
  // 20 is the last row inside the question box: from there on the box scrolls and each new
  // question appears on row 20 again, which is why the differing prompt text, not the row, tells
  // them apart. A bare Enter accepts what the field offers. `last` is typed as it stands and must
  // bring its own Enter or Esc.
  Answer(s, 15, kPromptBbsType, "2\r");
  Answer(s, 17, kPromptSwap, "\r");
  Answer(s, 19, kPromptUpd, "C:\\FD\\FILEDOOR.UPD\r");
  Answer(s, 20, kPromptCfg, "C:\\FD\\FILEDOOR.CFG\r");
  Answer(s, 20, kPromptBimodem, "C:\\BIM\\BIMODEM.COM\r");
  Answer(s, 20, kPromptBimodemCfg, "C:\\BIM\\BIMODEM.CFG\r");
  Answer(s, 20, kPromptInclude, "\r");
  Answer(s, 20, kPromptShell, "N\r");
  Answer(s, 20, kPromptVerify, "\r");
  Answer(s, 20, kPromptInfo, "C\r");
  Answer(s, 20, kPromptFossil, last);
}

// A scratch BBS: drive C: is a scratch directory, the installer starts in C:\BBS, and its own
// copy lies in a directory of its own with no door program beside it.
class UldcfgTerminal : public ::testing::Test {
 protected:
  // The control file, the Bimodem program and its configuration exist because the answers naming
  // them are checked. FILEDOOR.UPD is deliberately absent: the installer accepts a name for it
  // that does not exist yet. No door program is placed here, so a test that needs one calls
  // CopyDoor first.
  void SetUp() override {
    MakeHostDir(bbs);
    MakeHostDir(c / "FD");
    MakeHostDir(c / "BIM");
    MakeHostDir(c / "QUICKBBS");
    WriteHostFile(c / "FD/FILEDOOR.CFG", "cfg");
    WriteHostFile(c / "BIM/BIMODEM.COM", "com");
    WriteHostFile(c / "BIM/BIMODEM.CFG", "cfg");
    WriteHostFile(installer, ReadHostFile(kUldcfg));
    SetHostMode(installer, 0755);
  }

  void CopyDoor() {
    WriteHostFile(program, ReadHostFile(kUld));
    SetHostMode(program, 0755);
  }

  // The installer in `cwd` (C:\BBS when empty) with `path` as its PATH.
  std::unique_ptr<TmuxSession> Start(const std::string& cwd = "",
                                     const std::string& path = "/nonexistent-uldcfg-path") {
    // The default PATH names a directory that does not exist, so an installed uld on the host
    // cannot be found in place of the test's own copy. The result is null when tmux cannot start;
    // START_OR_SKIP turns that into a skip.
    auto session = std::make_unique<TmuxSession>(
        std::vector<std::string>{installer}, cwd.empty() ? bbs : cwd,
        std::map<std::string, std::string>{
            {"LANG", "C.UTF-8"}, {"PATH", path}, {"ULD_DRIVE_C", c.path()}});
    if (!session->started()) return nullptr;
    return session;
  }

  ScopedTempDir c;
  ScopedTempDir own;
  // These paths are built from the temporary directories above, and members are initialised in the
  // order they are declared, so `c` and `own` must stay ahead of them.
  std::string bbs = c / "BBS";
  std::string program = bbs + "/uld";
  std::string installer = own / "uldcfg";
};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body; inside
// a loop it ends the whole test, not just the current case. It declares the session as well, which
// then lives until the end of the surrounding block.
#define START_OR_SKIP(session, ...)  \
  auto session = Start(__VA_ARGS__); \
  if (!session) GTEST_SKIP() << "tmux cannot start a session here"

TEST_F(UldcfgTerminal, DrawsItsScreenAndSkipsTheQuickBbsQuestionForRemoteAccess) {
  CopyDoor();
  START_OR_SKIP(s);
  ASSERT_TRUE(s->WaitForTextAt(15, 3, kPromptBbsType));
  const auto rows = s->Rows();
  const auto cells = s->Cells();
  // Takes the column first and then the row, both from 1, and reads the snapshot taken above, not
  // the live screen.
  auto at = [&](int column, int row) { return cells[row - 1][column - 1]; };

  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 78; ++i) r += "═";
    return r;
  }();
  // The message box's lower frame names the program file being patched.
  const std::string named = " " + program + " ";
  // The lower frame is one rule column, the name between two blanks, then rule up to 78 columns. A
  // path of 30 characters gives a name of 32, so the loop runs from 33 to 77 and adds 45: 1 + 32 +
  // 45 = 78. The size is in bytes, which equals columns only while the path is plain ASCII.
  std::string named_rule = "═" + named;
  for (std::size_t i = named.size() + 1; i < 78; ++i) named_rule += "═";
  // The three boxes fill all 25 rows: the title on rows 1 to 4, the questions on 5 to 21 and the
  // messages on 22 to 25. Only the last one carries the file name in its lower frame.
  for (auto [top, bottom] : {std::pair{1, 4}, std::pair{5, 21}, std::pair{22, 25}}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(rows[top - 1], "╒" + rule + "╕");
    EXPECT_EQ(rows[bottom - 1], "╘" + (bottom == 25 ? named_rule : rule) + "╛");
    for (int row = top + 1; row < bottom; ++row) {
      EXPECT_EQ(Utf8Columns(rows[row - 1], 1, 1), "│") << row;
      EXPECT_EQ(Utf8Columns(rows[row - 1], 80, 1), "│") << row;
    }
    EXPECT_EQ(at(1, top).attr, 0x03);
    EXPECT_EQ(at(80, bottom).attr, 0x03);
  }
  for (int row : {2, 3}) {
    EXPECT_EQ(Utf8Columns(rows[row - 1], 2, 9), "░░░▒▒▒▓▓▓");
    EXPECT_EQ(Utf8Columns(rows[row - 1], 71, 9), "▓▓▓▒▒▒░░░");
  }
  EXPECT_EQ(Utf8Columns(rows[1], 12, 58),
            "ULD  V  5.03   ULD installation program                   ");
  // The title's colour must run on through the trailing blanks up to column 69, while column 11
  // just before it keeps a different one.
  for (int column = 12; column < 70; ++column) EXPECT_EQ(at(column, 2).attr, 0x0B) << column;
  EXPECT_EQ(at(11, 2).attr, 0x07);
  EXPECT_EQ(Utf8Columns(rows[kMessageRow - 1], 3, 18), "Related message : ");
  EXPECT_EQ(at(3, kMessageRow).attr, 0x03);

  struct Line {
    int row;
    std::uint8_t attr;
    std::string text;
  };
  const Line lines[] = {
      {7, 0x03, "You now can select the type of BBS you run ULD on. Currently there"},
      {8, 0x03, "are two types supported. Type 1 takes a QuickBBS <tm> BBS in mind "},
      {9, 0x03, "and type 2 a Remote Access <tm> system.                            "},
      {10, 0x0E, "NOTE : Use <ESC> to abort installation and read documentation !!   "},
      {12, 0x0B, "You can enter the following types:  1 - QuickBBS <tm>     "},
      {13, 0x0B, "                                    2 - Remote Access <tm>"},
  };
  // The texts are ASCII, so their size is also their width. The first and the last column are
  // checked for colour: a line of 66 characters from column 3 ends at 2 + 66 = 68, which shows
  // that padding blanks are painted too.
  for (const Line& line : lines) {
    SCOPED_TRACE(line.row);
    EXPECT_EQ(Utf8Columns(rows[line.row - 1], 3, static_cast<int>(line.text.size())), line.text);
    EXPECT_EQ(at(3, line.row).attr, line.attr);
    EXPECT_EQ(at(2 + static_cast<int>(line.text.size()), line.row).attr, line.attr);
  }
  EXPECT_EQ(at(3, 15).attr, 0x03);
  EXPECT_EQ(Utf8Columns(rows[14], kFieldColumn, 2), "0 ");  // the factory BBS type
  EXPECT_EQ(at(kFieldColumn, 15).attr, 0x70);
  EXPECT_EQ(s->Cursor(), (std::pair{kFieldColumn, 15}));

  s->Type("2\r");
  ASSERT_TRUE(s->WaitForTextAt(17, 3, kPromptSwap));
  // The accepted answer stays on its row and the next question leaves row 16 empty, so a QuickBBS
  // question that was drawn and then passed over would be seen here.
  EXPECT_EQ(Utf8Columns(s->Row(15), kFieldColumn, 1), "2");
  EXPECT_EQ(Utf8Columns(s->Row(16), 2, 78), std::string(78, ' '));
  EXPECT_EQ(s->Row(16).find("QuickBBS"), std::string::npos);

  s->Type("\x1b");
  Acknowledge(*s, kAborted, 0x0C);
  EXPECT_EQ(s->WaitForExit(), 16);
}

TEST_F(UldcfgTerminal, ACompleteRunChangesOnlyTheValueBytesAndTheDoorRunsWithThem) {
  CopyDoor();
  const std::string before = ReadHostFile(program);
  const std::size_t marker = MarkerPosition(before);
  ASSERT_NE(marker, std::string::npos);
  {
    START_OR_SKIP(s);
    AnswerRemoteAccess(*s, "\r");
    ASSERT_EQ(s->WaitForExit(), 0) << s->Row(kMessageRow);
    // The message box is gone, a line below the screen names the file patched, and the cursor
    // is on the line after it (the terminal has scrolled by those two lines).
    s->Rows();
    // The two extra lines move everything up by two: the question box's lower frame goes from row
    // 21 to 19, and the cleared message box from rows 22 to 25 to rows 20 to 23.
    EXPECT_EQ(Utf8Columns(s->Row(19), 1, 1), "╘");
    for (int row = 20; row <= 23; ++row) EXPECT_EQ(s->Row(row), std::string(80, ' ')) << row;
    const std::string done = "ULD settings written into " + program;
    EXPECT_EQ(s->Row(24), done + std::string(80 - done.size(), ' '));
    EXPECT_EQ(s->Row(25), std::string(80, ' '));
    EXPECT_EQ(s->Cursor(), (std::pair{1, 25}));
  }

  const std::string after = ReadHostFile(program);
  // The file must keep its exact size, since the values are patched in place and everything after
  // them has to stay at its offset.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Bytes marker + 9 to marker + 574 are the value fields, 566 bytes in all. The 9 bytes before
    // them are the marker itself and must survive, or a later installation could not find the
    // block again.
    if (i >= marker + 9 && i < marker + 575) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the value fields changed";
  }
  // The loop above would also pass for an installer that wrote nothing, so this demands a
  // difference inside the block.
  EXPECT_NE(after.substr(marker, 575), before.substr(marker, 575));
  common::ConfigBlock::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(after[marker + i]);
  }
  const auto block = common::ConfigBlock::FromBytes(bytes);
  EXPECT_EQ(block.BbsType(), 2);
  EXPECT_EQ(block.QuickBbsPath(), "");
  EXPECT_EQ(block.SwapPath(), "C:\\");
  EXPECT_EQ(block.FileDoorUpdFile(), "C:\\FD\\FILEDOOR.UPD");
  EXPECT_EQ(block.FileDoorCfgFile(), "C:\\FD\\FILEDOOR.CFG");
  EXPECT_EQ(block.BimodemProgram(), "C:\\BIM\\BIMODEM.COM");
  EXPECT_EQ(block.BimodemCfgFile(), "C:\\BIM\\BIMODEM.CFG");
  EXPECT_EQ(block.IncludeFile(), "");
  EXPECT_FALSE(block.LocalShell());
  EXPECT_EQ(block.VerifyFiles(), 'Y');
  EXPECT_EQ(block.UserInfoMode(), 'C');
  EXPECT_EQ(block.FossilPort(), -1);

  // The installed door now runs as Remote Access: its log is ULD.LOG in the current directory.
  testing_support::PtyLine port;
  testing_support::ProgramOptions options;
  options.cwd = bbs;
  options.env["ULD_DRIVE_C"] = c.path();
  options.env["ULD_FOSSIL_0"] = port.slave_path();
  options.env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
  // Two switches are too few, so the door stops at that check with exit code 16 and needs no
  // caller or transfer program. Its complaint landing in ULD.LOG is what shows that the installed
  // BBS type is in effect.
  const auto run = testing_support::RunProgram(program, {"1", "2400"}, options);
  EXPECT_EQ(run.exit_code, 16);
  ASSERT_TRUE(HostExists(bbs + "/ULD.LOG")) << run.output;
  EXPECT_NE(
      ReadHostFile(bbs + "/ULD.LOG").find("ULD ERROR --> Invalid number of switches supplied"),
      std::string::npos)
      << ReadHostFile(bbs + "/ULD.LOG");
}

// The BBS type in the block of the program file `image`, or -1 without a marker.
int InstalledBbsType(const std::string& image) {
  // The BBS type is the first value byte, right after the 9 marker bytes. Reading it as unsigned
  // keeps a byte of 255 from looking like the -1 that stands for a missing marker.
  const std::size_t marker = MarkerPosition(image);
  return marker == std::string::npos ? -1 : static_cast<unsigned char>(image[marker + 9]);
}

TEST_F(UldcfgTerminal, FromOutsideEveryDriveTheDoorBesideItOrOnPathIsPatched) {
  ScopedTempDir elsewhere;  // the working directory, on no drive
  ScopedTempDir on_path;
  struct Case {
    const char* name;
    std::string door;  // where the door's program lies
    std::string path;  // the PATH
  };
  // In the second case the door's directory comes last, behind a directory that does not exist and
  // an empty entry, so the search has to get past both.
  const Case cases[] = {
      {"beside the installer", own / "uld", "/nonexistent-uldcfg-path"},
      {"on PATH", on_path / "uld", "/nonexistent-uldcfg-path::" + on_path.path()},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    WriteHostFile(t.door, ReadHostFile(kUld));
    SetHostMode(t.door, 0755);
    {
      START_OR_SKIP(s, elsewhere.path(), t.path);
      // This note needs no key to end it: the questions follow while it shows, so it is not
      // acknowledged here.
      ASSERT_TRUE(s->WaitForTextAt(kMessageRow, kMessageColumn,
                                   "Not on a mapped drive: answers need a drive letter"));
      AnswerRemoteAccess(*s, "\r");
      ASSERT_EQ(s->WaitForExit(), 0) << s->Row(kMessageRow);
    }
    const std::string after = ReadHostFile(t.door);
    EXPECT_EQ(InstalledBbsType(after), 2);
    EXPECT_EQ(after.size(), ReadHostFile(kUld).size());
    // A door left beside the installer by the first case would be found in the second one and hide
    // whether PATH was searched at all.
    std::remove(t.door.c_str());
  }
}

TEST_F(UldcfgTerminal, AnyTerminalSizeAndCodeSet) {
  CopyDoor();
  struct Case {
    int columns;
    int rows;
    const char* locale;
  };
  // A terminal one row too short, one that fits exactly and one with room to spare, with UTF-8 and
  // plain C locales among them.
  const Case cases[] = {{80, 24, "C.UTF-8"}, {80, 25, "C"}, {120, 40, "C.UTF-8"}, {120, 40, "C"}};
  for (const Case& t : cases) {
    const std::string name =
        std::to_string(t.columns) + "x" + std::to_string(t.rows) + " " + t.locale;
    SCOPED_TRACE(name);
    const bool utf8 = std::string(t.locale) == "C.UTF-8";
    ScopedTempDir dir;
    // The terminal is full of old output; the installer starts once its output is copied, and
    // its standard error goes to a file.
    const std::string row_of_x(static_cast<std::size_t>(t.columns), 'X');
    // The loop prints one line less than the terminal has rows and printf adds the last without a
    // line end, so 24 rows get 23 + 1 lines and nothing scrolls away. The shell then waits for the
    // file "go". With exec the installer takes the shell's place, so the pane's exit code is the
    // installer's.
    const std::string script = "i=1; while [ $i -lt " + std::to_string(t.rows) + " ]; do echo " +
                               row_of_x + "; i=$((i+1)); done; printf " + row_of_x +
                               "; while [ ! -e " + dir / "go" + " ]; do sleep 0.02; done; exec " +
                               installer + " 2>" + dir / "stderr";
    TmuxSession s({"/bin/sh", "-c", script}, bbs,
                  {{"LANG", t.locale}, {"PATH", "/usr/bin:/bin"}, {"ULD_DRIVE_C", c.path()}},
                  t.columns, t.rows);
    if (!s.started()) GTEST_SKIP() << "tmux cannot start a session here";
    // The order matters: the old output must be complete before copying starts, and copying must
    // run before "go" appears. Otherwise the copy would hold some of the X rows or miss the
    // installer's first bytes.
    ASSERT_TRUE(s.WaitForTextOnRow(t.rows, "XXX"));
    s.CopyOutputTo(dir / "output");
    WriteHostFile(dir / "go", "");

    ASSERT_TRUE(s.WaitForTextAt(15, 3, kPromptBbsType)) << name;
    const auto rows = s.Rows();
    EXPECT_EQ(Utf8Columns(rows[0], 1, 2), utf8 ? "╒═" : "+=");
    EXPECT_EQ(Utf8Columns(rows[1], 2, 9), utf8 ? "░░░▒▒▒▓▓▓" : "...:::###");
    EXPECT_EQ(Utf8Columns(rows[kMessageRow - 1], 3, 18), "Related message : ");
    // Rows 1 to 25 are searched from column 81 on and lower rows from column 1, so together this
    // is everything outside the 80x25 screen. No X left there means that the installer cleared the
    // whole terminal and not just its own area.
    for (int row = 1; row <= t.rows; ++row) {
      const std::string outside =
          Utf8Columns(rows[static_cast<std::size_t>(row - 1)], row <= 25 ? 81 : 1, t.columns);
      EXPECT_EQ(outside.find('X'), std::string::npos) << "row " << row << ": " << outside;
    }
    // The message line and the sweep below it work on a terminal of 24 rows as well.
    s.Type("\x1b");
    ASSERT_TRUE(s.WaitForTextAt(kMessageRow, kMessageColumn, kAborted));
    // The vector counts from 0, so index kMessageRow is row 24, the row below the message, where
    // the sweep runs. On 24 rows that is the terminal's last one.
    ASSERT_TRUE(s.WaitFor([utf8](const std::vector<std::string>& r) {
      return r[kMessageRow].find(utf8 ? "█" : "#") != std::string::npos;
    }));
    s.Type("x");
    EXPECT_EQ(s.WaitForExit(), 16);

    // The fatal message is left below the screen, the note on a small terminal after it, and the
    // message is on standard error as well.
    // Below row 25 on a larger terminal; on a full one the lines written there scroll it.
    const auto after = s.Rows();
    // With 40 rows the message goes on row 26, just below the screen. With 25 rows the message and
    // its line end leave it on row 24 and the cursor on 25. With 24 rows the note takes a line as
    // well: message on 22, note on 23, cursor on 24.
    const int message_row = t.rows > 25 ? 26 : t.rows == 25 ? 24 : 22;
    EXPECT_EQ(Utf8Columns(after[static_cast<std::size_t>(message_row - 1)], 1, 33), kAborted)
        << "row " << message_row;
    const bool noted =
        after[static_cast<std::size_t>(message_row)].find(
            "This terminal is 80x24: the screen needs at least 80x25.") != std::string::npos;
    EXPECT_EQ(noted, t.rows < 25);
    EXPECT_EQ(s.Cursor(), (std::pair{1, message_row + (noted ? 2 : 1)}));
    EXPECT_EQ(ReadHostFile(dir / "stderr"), "uldcfg: " + kAborted + "\n");
    const std::string output = ReadHostFile(dir / "output");
    // The UTF-8 frames and shades need bytes above 127; in the C locale not one such byte may be
    // sent, not only none that stays visible on the screen.
    const bool high = std::any_of(output.begin(), output.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) > 127; });
    EXPECT_EQ(high, utf8);
  }
}

TEST_F(UldcfgTerminal, EscAtTheLastQuestionLeavesTheDoorUntouched) {
  CopyDoor();
  // An old, fixed time makes a write visible even if it puts back the same bytes, which comparing
  // the contents alone would miss.
  SetHostMtime(program, 631152000);  // 1 January 1990
  const std::string before = ReadHostFile(program);
  START_OR_SKIP(s);
  // Ten questions are answered and Esc comes at the eleventh, so answers already accepted must not
  // have reached the file by then.
  AnswerRemoteAccess(*s, "\x1b");
  Acknowledge(*s, kAborted, 0x0C);
  EXPECT_EQ(s->WaitForExit(), 16);
  EXPECT_EQ(ReadHostFile(program), before);
  EXPECT_EQ(HostMtime(program), 631152000);
}

TEST_F(UldcfgTerminal, ProgramFileFailuresAreShownBeforeAnyQuestion) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool read_only;
    std::string message;
  };
  // A missing `content` means that no file is created. The read-only case holds a perfectly good
  // program, so only its mode can cause the failure, while the last case is writable but has no
  // marker.
  const Case cases[] = {
      {"read-only", ReadHostFile(kUld), true, "I/O error on ULD.EXE or trashed EXE file"},
      {"nowhere", std::nullopt, false, "ULD.EXE not found on DOS path"},
      {"no marker", std::string(20000, 'Z'), false, "I/O error on ULD.EXE or trashed EXE file"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // The file of the case before must go first: it would be found in the "nowhere" case, and its
    // read-only mode would carry over.
    std::remove(program.c_str());
    if (t.content) WriteHostFile(program, *t.content);
    if (t.read_only) SetHostMode(program, 0555);
    START_OR_SKIP(s);
    ASSERT_TRUE(s->WaitForTextAt(kMessageRow, kMessageColumn, t.message));
    // Rows 6 to 20 are the inside of the question box, so blanks there prove that no question or
    // explanation was drawn before the failure showed.
    for (int row = 6; row <= 20; ++row) {
      EXPECT_EQ(Utf8Columns(s->Row(row), 2, 78), std::string(78, ' ')) << "row " << row;
    }
    Acknowledge(*s, t.message, 0x0C);
    EXPECT_EQ(s->WaitForExit(), 16);
    // The message stays readable below the screen once the installer has gone.
    s->Rows();
    EXPECT_EQ(Utf8Columns(s->Row(24), 1, static_cast<int>(t.message.size())), t.message);
    if (t.content) {
      EXPECT_EQ(ReadHostFile(program), *t.content);
    }
  }
}

TEST_F(UldcfgTerminal, RefusedAnswersShowTheirMessageAndAreAskedAgainOnTheSameRow) {
  CopyDoor();
  START_OR_SKIP(s);
  // Type 1 adds the QuickBBS question on row 17. That moves the swap question down to 19, and the
  // box starts scrolling one question earlier than for Remote Access.
  Answer(*s, 15, kPromptBbsType, "1\r");

  Answer(*s, 17, kPromptQuickBbs, "C:\\NOPE\r");
  Acknowledge(*s, "Path not available", 0x0E);
  ASSERT_TRUE(s->WaitForTextAt(17, kFieldColumn, "C:\\NOPE\\ "));  // the key went nowhere
  EXPECT_EQ(s->Cursor().second, 17);
  // The refused path is still in the field, yet the new one is typed without erasing it: the first
  // key replaces the offered text.
  s->Type("C:\\QUICKBBS\r");

  Answer(*s, 19, kPromptSwap, "\r");
  // An existing directory is refused for both file questions, but differently: here the field is
  // emptied, while the control file question below says "File not found" and keeps the text.
  Answer(*s, 20, kPromptUpd, "C:\\QUICKBBS\r");
  Acknowledge(*s, "Path supplied but no filename", 0x0E);
  ASSERT_TRUE(s->WaitForTextAt(20, kFieldColumn, std::string(25, ' ')));  // emptied
  EXPECT_EQ(Utf8Columns(s->Row(20), 3, 51), kPromptUpd);
  EXPECT_EQ(s->Cursor(), (std::pair{kFieldColumn, 20}));
  s->Type("C:\\QUICKBBS\\FILEDOOR.UPD\r");

  Answer(*s, 20, kPromptCfg, "C:\\QUICKBBS\r");
  Acknowledge(*s, "File not found", 0x0E);
  ASSERT_TRUE(s->WaitForTextAt(20, kFieldColumn, "C:\\QUICKBBS "));
  EXPECT_EQ(Utf8Columns(s->Row(20), 3, 51), kPromptCfg);
  EXPECT_EQ(Utf8Columns(s->Row(19), 3, 51), kPromptUpd);  // one row up, no empty line between
  EXPECT_EQ(s->Cursor().second, 20);

  s->Type("\x1b");
  Acknowledge(*s, kAborted, 0x0C);
  EXPECT_EQ(s->WaitForExit(), 16);
}

TEST_F(UldcfgTerminal, TheTerminalIsPutBackOnEveryWayOut) {
  struct Case {
    const char* name;
    // SIGTERM from outside while a message shows (the cursor is hidden then), else Esc at the
    // first question.
    bool terminate;
  };
  for (const Case& t : {Case{"Esc", false}, Case{"SIGTERM", true}}) {
    SCOPED_TRACE(t.name);
    const std::string pid_file = own / "pid";
    const std::string modes = own / "modes";
    // The process id read below is sent a signal, so a file left by the previous case must not be
    // there to supply an old one.
    std::remove(pid_file.c_str());
    // Without a door program the installer stops at its "not found" message and waits for a key,
    // which gives a steady moment with the cursor hidden for the signal to arrive.
    if (t.terminate) {
      std::remove(program.c_str());
    } else {
      CopyDoor();
    }
    // The shell notes the installer's process id, and the terminal's modes once it has ended.
    const std::string script = "sh -c 'echo $$ > " + pid_file + "; exec " + installer +
                               "'; stty -a > " + modes + "; printf 'after\\n'";
    // The fixture's Start is not used because the installer would then be the pane's only program.
    // Here the outer shell outlives it and can record the terminal modes; the inner shell uses
    // exec, so the id it wrote is the installer's own.
    auto s = std::make_unique<TmuxSession>(
        std::vector<std::string>{"/bin/sh", "-c", script}, bbs,
        std::map<std::string, std::string>{
            {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}, {"ULD_DRIVE_C", c.path()}});
    if (!s->started()) GTEST_SKIP() << "tmux cannot start a session here";
    if (t.terminate) {
      ASSERT_TRUE(s->WaitForTextAt(kMessageRow, kMessageColumn, "ULD.EXE not found on DOS path"));
      EXPECT_FALSE(s->CursorShown());
      const std::string pid = ReadHostFile(pid_file);
      testing_support::RunProgram("/bin/kill", {"-TERM", pid.substr(0, pid.find('\n'))}, {});
    } else {
      ASSERT_TRUE(s->WaitForTextAt(15, 3, kPromptBbsType));
      s->Type("\x1b");
      Acknowledge(*s, kAborted, 0x0C);
    }
    // The word "after" is printed once stty has finished, so seeing it means that the modes file
    // is complete and can be read.
    ASSERT_TRUE(s->WaitFor([](const std::vector<std::string>& rows) {
      for (const std::string& row : rows) {
        if (row.find("after") != std::string::npos) return true;
      }
      return false;
    }));
    // Cooked mode again: line editing, echo and the signal keys are on.
    std::istringstream words(ReadHostFile(modes));
    // stty writes a mode that is off with a leading minus, such as "-icanon". Split into whole
    // words, "icanon" is found only when the mode is on; a plain text search would match both.
    std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
    for (const char* flag : {"icanon", "echo", "isig", "opost"}) {
      EXPECT_EQ(flags.count(flag), 1u) << flag;
    }
    EXPECT_TRUE(s->CursorShown());
  }
}

// A node runs the door (its transfer held) while the installer patches that very program file.
using UldcfgWhileANodeRuns = testing_support::UldSessionFixture;

// Linux refuses to open a program file for writing while it is being executed, so this covers what
// a patch on an idle file cannot show: the installer has to succeed although the node is running
// that file.
TEST_F(UldcfgWhileANodeRuns, ThePatchSucceedsAndTheNodeEndsItsSessionNormally) {
  tree.WriteFileDoorControl("");
  Install();
  const std::string mark = scratch / "standin.mark";
  testing_support::ProgramOptions options = Options("BBS");
  options.env["STANDIN_HOLD"] = "60";
  options.env["STANDIN_MARK"] = mark;
  testing_support::Session node;
  node.Start(program, {"1", "2400", "@FD$$$$$$.TMP"}, options,
             testing_support::kBuiltPrograms + "/scripted_caller", {}, scratch.path());
  for (int i = 0; i < 3000 && !HostExists(mark); ++i) platform::Delay(10);
  ASSERT_TRUE(HostExists(mark)) << "the transfer never started";
  const std::string running = ReadHostFile(program);

  // The installer from a directory on no drive, the door found along PATH. Every value is kept
  // but the FOSSIL port, which becomes 0: what -1 gives for the node's first switch.
  ScopedTempDir own;
  WriteHostFile(own / "uldcfg", ReadHostFile(kUldcfg));
  SetHostMode(own / "uldcfg", 0755);
  {
    TmuxSession s({own / "uldcfg"}, own.path(),
                  {{"LANG", "C.UTF-8"}, {"PATH", bin.path()}, {"ULD_DRIVE_C", c.path()}});
    if (!s.started()) {
      testing_support::SignalProcess(std::stoi(ReadHostFile(mark)), SIGTERM);
      node.Finish();
      GTEST_SKIP() << "tmux cannot start a session here";
    }
    // Enter alone keeps the installed type, and the swap question on row 17 shows that it is
    // Remote Access.
    Answer(s, 15, kPromptBbsType, "\r");
    for (int row : {17, 19}) Answer(s, row, row == 17 ? kPromptSwap : kPromptUpd, "\r");
    for (const std::string& prompt : {kPromptCfg, kPromptBimodem, kPromptBimodemCfg, kPromptInclude,
                                      kPromptShell, kPromptVerify, kPromptInfo}) {
      Answer(s, 20, prompt, "\r");
    }
    Answer(s, 20, kPromptFossil, "0\r");
    EXPECT_EQ(s.WaitForExit(), 0) << s.Row(kMessageRow);
  }
  const std::string patched = ReadHostFile(program);
  ASSERT_EQ(patched.size(), running.size());
  const std::size_t marker = MarkerPosition(running);
  // The port is the two-byte field at marker + 570, and 0 is two zero bytes. The next two checks
  // compare everything before and after those bytes with the file as it was while the node ran, so
  // accepting an offered value must write it back unchanged.
  EXPECT_EQ(patched.substr(marker + 570, 2), std::string(2, '\0'));
  EXPECT_EQ(patched.substr(0, marker + 570), running.substr(0, marker + 570));
  EXPECT_EQ(patched.substr(marker + 572), running.substr(marker + 572));

  // The transfer ends; the node's door goes on as if nothing had happened.
  testing_support::SignalProcess(std::stoi(ReadHostFile(mark)), SIGTERM);
  // The session must end normally and log its one file, which shows that the running door was not
  // disturbed by the change to its program file.
  const testing_support::SessionRun run = node.Finish();
  ExpectNormalEnd(run);
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")),
            "S   3000  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n");
}

}  // namespace
