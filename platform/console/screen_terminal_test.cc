// Tests of the screen mirror: the bytes it sends for changes of the model, and that it is made
// only for a terminal (a pty here) and reaches it. "\0337" and "\0338" are ESC 7 and ESC 8, the
// terminal's save and restore of cursor and colours.
#include "platform/console/screen_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/screen.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

TEST(ScreenTerminal, AttributeSgrFollowsThePcColours) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  // 0x8A takes every branch: its low three bits, 2, give green, the 0x08 bit lifts 32 to 92, bits
  // 4 to 6 are 0 for background 40, and the 0x80 bit adds ";5". 0x65 shows the reordering of
  // colours: PC 5 stays 5, PC 6 becomes ANSI 3.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x70, "\x1b[0;30;47m"}, {0x13, "\x1b[0;36;44m"},
      {0x1F, "\x1b[0;97;44m"},   {0x0C, "\x1b[0;91;40m"}, {0x4E, "\x1b[0;93;41m"},
      {0x8A, "\x1b[0;92;40;5m"}, {0x65, "\x1b[0;35;43m"}, {0x08, "\x1b[0;90;40m"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttributeSgr(c.attr), c.sgr) << std::hex << int{c.attr};
}

// A screen with a mirror that keeps its output, one string per change.
struct Mirrored {
  // The sink captures `this` and the screen holds a pointer to `terminal`, so a Mirrored must stay
  // where it was built. No size is passed, which means 80x25 and no clearing beside or below the
  // screen.
  explicit Mirrored(TerminalCharset charset)
      : terminal([this](std::string_view bytes) { sent.emplace_back(bytes); }, charset) {
    screen.SetObserver(&terminal);
  }
  // Declared before `terminal`, because the sink appends here; `screen` comes last and so is
  // destroyed before the mirror it points to.
  std::vector<std::string> sent;
  ScreenTerminal terminal;
  Screen screen;
};

TEST(ScreenTerminal, DrawsChangedCellsAndPutsTheCursorBack) {
  Mirrored m(TerminalCharset::kUtf8);
  m.screen.WriteAt(3, 2, "AB", 0x70);
  m.screen.WriteAt(1, 25, "\xD5\xCD\xFE", 0x13);
  EXPECT_EQ(m.sent,
            (std::vector<std::string>{"\0337\x1b[2;3H\x1b[0;30;47mAB\0338",
                                      "\0337\x1b[25;1H\x1b[0;36;44m\u2552\u2550\u25A0\0338"}));
}

TEST(ScreenTerminal, ColourChangesWithinARowAndEveryRowIsAddressed) {
  Mirrored m(TerminalCharset::kUtf8);
  m.screen.WriteAt(10, 5, "ab", 0x70);
  m.screen.WriteAt(12, 5, "c", 0x1F);
  m.screen.WriteAt(10, 6, "de", 0x70);
  m.sent.clear();
  // Row 6 starts with its colour again although row 5 ended in the same 0x07: the mirror forgets
  // the shown attribute at the start of each row.
  m.screen.ScrollUp(Rect{10, 5, 12, 6}, 1);  // row 5 gets "de" + the blank at 12; row 6 blanks
  ASSERT_EQ(m.sent.size(), 1u);
  EXPECT_EQ(m.sent[0],
            "\0337"
            "\x1b[5;10H\x1b[0;30;47mde\x1b[0;37;40m "
            "\x1b[6;10H\x1b[0;37;40m   "
            "\0338");
}

TEST(ScreenTerminal, CellCharactersNeverReachTheTerminalAsControlCodes) {
  using std::string_literals::operator""s;
  struct Case {
    TerminalCharset charset;
    std::string cell;
    std::string shown;
  };
  // The s suffix keeps the NUL bytes: as a plain literal, a text starting with "\0" would convert
  // to an empty string. In UTF-8 the codes below 0x20 arrive as their code page 437 pictures,
  // otherwise as '?', and 0 is a space in all three character sets. The "[2J" after a replaced ESC
  // is then ordinary text.
  const Case cases[] = {
      {TerminalCharset::kUtf8, "\x1b[2J", "\u2190[2J"},
      {TerminalCharset::kUtf8, "\0\x07\x10\x7f"s, " \u2022\u25BA\u2302"},
      {TerminalCharset::kCp437, "\x1b[2J", "?[2J"},
      {TerminalCharset::kCp437, "\0\x07\x9b\x7f\xD5\xFE"s, " ?\x9b?\xD5\xFE"},
      {TerminalCharset::kAscii, "\x1b[2J", "?[2J"},
      {TerminalCharset::kAscii, "\0\x07\x9b\x7f\xD5\xCD\xB3\xB0\xB1\xB2\xDB\xFE\x81"s,
       " ?c?+=|.:##*u"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Mirrored m(c.charset);
    m.screen.WriteAt(1, 1, c.cell, 0x07);
    ASSERT_EQ(m.sent.size(), 1u) << "case " << i;
    EXPECT_EQ(m.sent[0], "\0337\x1b[1;1H\x1b[0;37;40m" + c.shown + "\0338") << "case " << i;
  }
}

TEST(ScreenTerminal, CursorMovesAndShowsOnTheTerminal) {
  Mirrored m(TerminalCharset::kUtf8);
  m.screen.MoveCursor(1, 25);
  m.screen.HideCursor();
  m.screen.RestoreCursor(CursorState{12, 7, true});
  // The model counts column first, the escape sequence row first: MoveCursor(1, 25) arrives as
  // "25;1H". Each change sends position and visibility together, so hiding the cursor repeats the
  // position.
  EXPECT_EQ(m.sent, (std::vector<std::string>{"\x1b[25;1H\x1b[?25h", "\x1b[25;1H\x1b[?25l",
                                              "\x1b[7;12H\x1b[?25h"}));
}

// A mirror for a terminal of `size`, keeping its output.
struct Sized {
  // Joins all output into one string, so that "nothing was sent" can be compared as an empty
  // string.
  explicit Sized(TerminalSize size)
      : terminal([this](std::string_view bytes) { sent += bytes; }, TerminalCharset::kAscii, size) {
    screen.SetObserver(&terminal);
  }
  std::string sent;
  ScreenTerminal terminal;
  Screen screen;
};

TEST(ScreenTerminal, AWholeClearClearsTheWholeTerminalAndWhatDoesNotFitIsLeftOut) {
  Sized big(TerminalSize{120, 40});
  big.screen.SetTextAttr(0x1F);
  big.screen.ClearWindow();
  // Clearing the window reports the cells first and the homed cursor second, hence the cursor
  // sequence after ESC 8.
  EXPECT_EQ(big.sent, "\0337\x1b[0;97;44m\x1b[2J\0338\x1b[1;1H\x1b[?25h");

  struct Case {
    const char* name;
    TerminalSize size;
    Rect area;
    std::string sent;
  };
  // The area is cut to the terminal before anything is built: columns 59 to 62 on 60 columns leave
  // two cells, and row 25 on 24 rows leaves none, so not even the save and restore are sent.
  const Case cases[] = {
      {"row 25 on 24 rows", {80, 24}, {1, 25, 3, 25}, ""},
      {"rows 24 and 25 on 24 rows",
       {80, 24},
       {1, 24, 2, 25},
       "\0337\x1b[24;1H\x1b[0;37;40mxx\0338"},
      {"columns past 60", {60, 25}, {59, 1, 62, 1}, "\0337\x1b[1;59H\x1b[0;37;40mxx\0338"},
      {"a size the host could not tell",
       {0, 0},
       {80, 25, 80, 25},
       "\0337\x1b[25;80H\x1b[0;37;40mx\0338"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized m(c.size);
    // Without an observer the writes just fill the model; the mirror is then called once with the
    // whole area, so that a single area crosses the terminal's edge.
    m.screen.SetObserver(nullptr);
    for (int row = c.area.top; row <= c.area.bottom; ++row) {
      m.screen.WriteAt(c.area.left, row, std::string(c.area.width(), 'x'), 0x07);
    }
    m.terminal.CellsChanged(m.screen, c.area);
    EXPECT_EQ(m.sent, c.sent);
  }
}

TEST(ScreenTerminal, TheFirstDrawingOnALargerTerminalClearsBesideAndBelowTheScreen) {
  Sized wide(TerminalSize{82, 26});
  wide.screen.WriteAt(1, 25, "x", 0x70);
  wide.screen.WriteAt(2, 25, "y", 0x70);
  // 82 columns leave 81 and 82 beside the screen, erased row by row from column 81; row 26 is
  // erased from its start to the end of the terminal. The second write finds this done and sends
  // its cell alone.
  std::string outside = "\x1b[0m";
  for (int row = 1; row <= 25; ++row) outside += "\x1b[" + std::to_string(row) + ";81H\x1b[K";
  outside += "\x1b[26;1H\x1b[J";
  EXPECT_EQ(wide.sent, "\0337" + outside + "\x1b[25;1H\x1b[0;30;47mx\0338" +
                           "\0337\x1b[25;2H\x1b[0;30;47my\0338");
}

TEST(ScreenTerminal, LeavingPutsTheCursorBelowWhatWasDrawnWithTheLinesAndTheSizeNote) {
  struct Case {
    const char* name;
    TerminalSize size;
    int drawn_row;  // 0: nothing drawn
    std::vector<std::string> lines;
    std::string sent;
  };
  // The 80x24 case draws on row 25 only, so nothing fits and no lowest row is recorded. The mirror
  // still counts as used, and leaving falls back to the terminal's last row, 24, where the line
  // feed scrolls.
  const Case cases[] = {
      {"nothing drawn", {80, 25}, 0, {"gone"}, ""},
      {"below row 25", {120, 40}, 25, {}, "\x1b[0m\x1b[25;1H\r\n\x1b[?25h"},
      {"below the lowest row drawn, with a message",
       {80, 25},
       3,
       {"I/O error \xCD"},
       "\x1b[0m\x1b[3;1H\r\nI/O error =\r\n\x1b[?25h"},
      {"on a terminal too small",
       {80, 24},
       25,
       {},
       "\x1b[0m\x1b[24;1H\r\nThis terminal is 80x24: the screen needs at least 80x25.\r\n"
       "\x1b[?25h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized m(c.size);
    if (c.drawn_row > 0) m.screen.WriteAt(1, c.drawn_row, "x", 0x07);
    // Drops what the drawing sent, so that the comparison sees the output of Leave alone.
    m.sent.clear();
    m.terminal.Leave(c.lines);
    EXPECT_EQ(m.sent, c.sent);
  }
}

TEST(ScreenTerminal, TheCursorStaysOnTheTerminal) {
  Sized m(TerminalSize{70, 20});
  // The model accepts column 80, row 25; the mirror reduces each to the terminal's limit, 70 and
  // 20.
  m.screen.MoveCursor(80, 25);
  EXPECT_EQ(m.sent, "\x1b[20;70H\x1b[?25h");
}

using testing_support::ScopedEnv;

// Reads from `fd` until `size` bytes have come (or nothing more comes for a second).
std::string ReadBytes(int fd, std::size_t size) {
  // The wait is limited, so missing bytes end in a failed comparison instead of a hanging test.
  // The result can be longer than `size` when one read brings more.
  std::string got;
  char buf[512];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < size && ::poll(&p, 1, 1000) == 1) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(ScreenTerminal, MirrorOnlyForATerminalAndItsBytesArrive) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(OpenScreenMirror(pipe_fds[1]), nullptr);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after grantpt and unlockpt.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Raw mode keeps the terminal driver from altering the bytes on their way to the master, for
  // example by turning a line feed into CR LF.
  termios mode{};
  ASSERT_EQ(::tcgetattr(slave, &mode), 0);
  ::cfmakeraw(&mode);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);

  struct Row {
    const char* locale;
    std::string glyph;  // how code page 437's 205 arrives
  };
  const Row rows[] = {{"C.UTF-8", "\u2550"}, {"C", "="}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    // Must be set before the mirror is opened, since the character set is chosen there and kept by
    // the mirror.
    ScopedEnv locale("LC_ALL", row.locale);
    auto mirror = OpenScreenMirror(slave);
    ASSERT_NE(mirror, nullptr);
    Screen screen;
    screen.SetObserver(mirror.get());
    screen.WriteAt(2, 3, "\xCD", 0x13);
    const std::string expected = "\0337\x1b[3;2H\x1b[0;36;44m" + row.glyph + "\0338";
    // Reading the full length also empties the pty for the next row of the table.
    EXPECT_EQ(ReadBytes(master, expected.size()), expected);
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace platform
