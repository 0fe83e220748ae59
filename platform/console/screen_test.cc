// Tests of the direct-screen model: boxes, centred and downward strings, clearing, the window,
// scrolling, the cursor, the delay and what an observer is told.
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

// In order: top left, top right, bottom left, bottom right, horizontal, vertical. All six differ,
// so a corner or line put in the wrong place shows in the compared text.
constexpr FrameChars kAsciiFrame{'1', '2', '3', '4', '-', '|'};

// Row `row` of the screen, all 80 characters.
std::string Row(const Screen& s, int row) {
  return s.Text(1, row, Screen::kColumns);
}

// A screen whose every cell holds '.' in attribute 0x07, so that untouched cells show.
Screen Dotted() {
  // Returned before a test attaches an observer, so these 25 writes are not among the changes a
  // test records.
  Screen s(0x07);
  for (int row = 1; row <= Screen::kRows; ++row) {
    s.WriteAt(1, row, std::string(Screen::kColumns, '.'), 0x07);
  }
  return s;
}

struct BoxCase {
  const char* what;
  Rect area;
  const char* title;
  const char* top;     // the top line, left to right
  const char* bottom;  // the bottom line
};

// googletest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const BoxCase& c) {
  return os << c.what;
}

class BoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxTest, FrameAndTitleLieWhereTheyShould) {
  const BoxCase& c = GetParam();
  Screen s = Dotted();
  s.DrawBox(c.area, 0x13, kAsciiFrame, c.title);

  EXPECT_EQ(s.Text(c.area.left, c.area.top, c.area.width()), c.top);
  EXPECT_EQ(s.Text(c.area.left, c.area.bottom, c.area.width()), c.bottom);
  // The sides run between the corner rows. A box two rows high has no such row, and the loop is
  // skipped.
  for (int row = c.area.top + 1; row < c.area.bottom; ++row) {
    EXPECT_EQ(s.At(c.area.left, row).ch, '|') << "row " << row;
    EXPECT_EQ(s.At(c.area.right, row).ch, '|') << "row " << row;
    EXPECT_EQ(s.At(c.area.left, row).attr, 0x13) << "row " << row;
    // The inside and the outside stay as they were.
    if (c.area.width() > 2) {
      EXPECT_EQ(s.At(c.area.left + 1, row).ch, '.') << "row " << row;
    }
    // A box at column 1 has no neighbour on its left to look at; the test for row 1 further down
    // is there for the same reason.
    if (c.area.left > 1) {
      EXPECT_EQ(s.At(c.area.left - 1, row).ch, '.') << "row " << row;
    }
  }
  for (int column = c.area.left; column <= c.area.right; ++column) {
    EXPECT_EQ(s.At(column, c.area.top).attr, 0x13) << "column " << column;
  }
  if (c.area.top > 1) {
    EXPECT_EQ(s.Text(c.area.left, c.area.top - 1, c.area.width()),
              std::string(static_cast<std::size_t>(c.area.width()), '.'));
  }
}

// The title starts (inner width - length) / 2 cells after the left corner, rounded down, so an odd
// remainder goes to the right. With inner width 7 and "AB" that is 2 cells before and 3 after;
// with inner width 76 and 45 characters, 15 before and 16 after, which puts the title at columns
// 18 to 62.
INSTANTIATE_TEST_SUITE_P(
    Screen, BoxTest,
    testing::Values(
        BoxCase{"local-mode box, 45-character title at columns 18-62", Rect{2, 2, 79, 24},
                "ULD - FileDoor <tm> to Bimodem <tm> Interface",
                "1---------------ULD - FileDoor <tm> to Bimodem <tm> Interface----------------2",
                "3----------------------------------------------------------------------------4"},
        BoxCase{"even inner width, even title", Rect{1, 1, 10, 4}, "AB", "1---AB---2",
                "3--------4"},
        BoxCase{"odd inner width rounds the title left", Rect{1, 1, 9, 3}, "AB", "1--AB---2",
                "3-------4"},
        BoxCase{"odd title in even inner width", Rect{5, 10, 14, 12}, "ABC", "1--ABC---2",
                "3--------4"},
        BoxCase{"title as wide as the inside", Rect{1, 1, 6, 3}, "ABCD", "1ABCD2", "3----4"},
        BoxCase{"title longer than the inside is cut", Rect{1, 1, 6, 3}, "ABCDEFG", "1ABCD2",
                "3----4"},
        BoxCase{"no title", Rect{71, 20, 80, 25}, "", "1--------2", "3--------4"},
        BoxCase{"two by two: corners only, no room for a title", Rect{79, 24, 80, 25}, "XY", "12",
                "34"}));

TEST(ScreenBox, LocalModeTitleSpansColumns18To62) {
  Screen s;
  s.DrawBox(Rect{2, 2, 79, 24}, 0x13, kDoubleBarFrame,
            "ULD - FileDoor <tm> to Bimodem <tm> Interface");
  // Columns 17 and 63 are the cells next to the title: still the horizontal line, so no blank is
  // put around the text.
  EXPECT_EQ(s.At(17, 2).ch, 205);
  EXPECT_EQ(s.Text(18, 2, 45), "ULD - FileDoor <tm> to Bimodem <tm> Interface");
  EXPECT_EQ(s.At(63, 2).ch, 205);
  EXPECT_EQ(s.At(18, 2).attr, 0x13);
}

// 213, 184, 212 and 190 are the corners, 205 the double horizontal and 179 the single vertical
// line of code page 437. No title is passed, so column 40, where one would lie, must show the
// line.
TEST(ScreenBox, UsesTheCallersFrameCharacters) {
  Screen s;
  s.DrawBox(Rect{1, 5, 80, 21}, 0x03, kDoubleBarFrame);
  EXPECT_EQ(s.At(1, 5).ch, 213);
  EXPECT_EQ(s.At(80, 5).ch, 184);
  EXPECT_EQ(s.At(1, 21).ch, 212);
  EXPECT_EQ(s.At(80, 21).ch, 190);
  EXPECT_EQ(s.At(40, 5).ch, 205);
  EXPECT_EQ(s.At(40, 21).ch, 205);
  EXPECT_EQ(s.At(1, 13).ch, 179);
  EXPECT_EQ(s.At(80, 13).ch, 179);
}

// A box is drawn whole or not at all, unlike text, which is cut at the edge. The areas are in turn
// off the left, right and bottom edge, one column wide, one row high, and with left and right
// swapped.
TEST(ScreenBox, AreaNotWhollyOnTheScreenOrTooSmallDrawsNothing) {
  for (Rect area : {Rect{0, 1, 10, 5}, Rect{70, 1, 81, 5}, Rect{1, 20, 10, 26}, Rect{5, 5, 5, 9},
                    Rect{5, 5, 9, 5}, Rect{9, 5, 5, 9}}) {
    Screen s = Dotted();
    s.DrawBox(area, 0x13, kAsciiFrame, "T");
    for (int row = 1; row <= Screen::kRows; ++row) {
      EXPECT_EQ(Row(s, row), std::string(80, '.'))
          << "area " << area.left << "," << area.top << "-" << area.right << "," << area.bottom;
    }
  }
}

// `window_row` counts from 1 inside the window, `screen_row` from 1 on the screen: row 11 of a
// window whose top is 2 is screen row 12.
struct CentreCase {
  const char* what;
  Rect window;
  int window_row;
  int length;
  int screen_row;    // 0: nothing written
  int first_column;  // of the written text
  int last_column;
};

std::ostream& operator<<(std::ostream& os, const CentreCase& c) {
  return os << c.what;
}

class CentreTest : public testing::TestWithParam<CentreCase> {};

TEST_P(CentreTest, TextStartsAtTheWindowCentreFormula) {
  const CentreCase& c = GetParam();
  Screen s = Dotted();
  s.SetWindow(c.window);
  std::string text;
  // The letters run through the alphabet, so text that is shifted or cut at the wrong end does not
  // match.
  for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
  s.WriteCentred(c.window_row, text, 0x1F);

  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string expected(80, '.');
    // With `screen_row` 0 this is true for no row, and the whole screen must still be dots.
    if (row == c.screen_row) {
      const auto first = static_cast<std::size_t>(c.first_column - 1);
      const auto count = static_cast<std::size_t>(c.last_column - c.first_column + 1);
      expected.replace(first, count, text.substr(0, count));
      EXPECT_EQ(s.At(c.first_column, row).attr, 0x1F);
      EXPECT_EQ(s.At(c.last_column, row).attr, 0x1F);
    }
    EXPECT_EQ(Row(s, row), expected) << "row " << row;
  }
}

// The first column is left + width / 2 - length / 2, each half rounded down by itself. In window
// 2..79, 19 characters start at 2 + 39 - 9 = 32, as do 18, while 20 start at 31. Rounding (width -
// length) / 2 as one value would put the 19 characters at 31. A start left of the window is moved
// to its first column, and the end is cut.
INSTANTIATE_TEST_SUITE_P(
    Screen, CentreTest,
    testing::Values(
        CentreCase{"19 characters in window 2..79: columns 32-50", Rect{2, 2, 79, 24}, 11, 19, 12,
                   32, 50},
        CentreCase{"40 characters in window 2..79: columns 21-60", Rect{2, 2, 79, 24}, 12, 40, 13,
                   21, 60},
        CentreCase{"18 characters: one fewer at the end", Rect{2, 2, 79, 24}, 11, 18, 12, 32, 49},
        CentreCase{"20 characters: one more at the start", Rect{2, 2, 79, 24}, 11, 20, 12, 31, 50},
        CentreCase{"whole screen", Rect{1, 1, 80, 25}, 1, 19, 1, 32, 50},
        CentreCase{"odd window width", Rect{2, 2, 78, 24}, 1, 19, 2, 31, 49},
        CentreCase{"text wider than the window starts at its left and is cut", Rect{10, 5, 19, 9},
                   5, 14, 9, 10, 19},
        CentreCase{"window row below the window writes nothing", Rect{2, 2, 79, 24}, 24, 19, 0, 0,
                   0},
        CentreCase{"window row 0 writes nothing", Rect{2, 2, 79, 24}, 0, 19, 0, 0, 0}));

// Text keeps its place when it starts off the screen: from column -2, "ABC" falls on columns -2 to
// 0 and is dropped, and 'D' lands on column 1. At the other edge, eight characters from column 75
// leave six.
TEST(ScreenWrite, WriteAtCutsAtTheScreenEdgeAndLeavesTheCursor) {
  struct Case {
    const char* what;
    int column;
    int row;
    const char* text;
    int expect_row;  // 0: no change anywhere
    int expect_column;
    const char* expected;  // what `expect_row` shows from `expect_column` on
  };
  const Case cases[] = {
      {"inside", 3, 2, "AB", 2, 3, "AB"},
      {"cut at column 80", 75, 25, "ABCDEFGH", 25, 75, "ABCDEF"},
      {"starts left of the screen", -2, 1, "ABCDE", 1, 1, "DE"},
      {"row 0", 1, 0, "ABC", 0, 0, ""},
      {"row 26", 1, 26, "ABC", 0, 0, ""},
      {"column 81", 81, 5, "ABC", 0, 0, ""},
  };
  for (const Case& c : cases) {
    Screen s = Dotted();
    // A place other than the home position, so that a write that moved or homed the cursor would
    // be noticed.
    s.MoveCursor(7, 9);
    s.WriteAt(c.column, c.row, c.text, 0x70);
    for (int row = 1; row <= Screen::kRows; ++row) {
      std::string expected(80, '.');
      if (row == c.expect_row) {
        const std::string shown = c.expected;
        expected.replace(static_cast<std::size_t>(c.expect_column - 1), shown.size(), shown);
        EXPECT_EQ(s.At(c.expect_column, row).attr, 0x70) << c.what;
      }
      EXPECT_EQ(Row(s, row), expected) << c.what << ", row " << row;
    }
    EXPECT_EQ(s.cursor_column(), 7) << c.what;
    EXPECT_EQ(s.cursor_row(), 9) << c.what;
  }
}

TEST(ScreenWrite, WriteDownFillsOneColumnAndStopsAtTheBottom) {
  Screen s = Dotted();
  // A side status bar: 23 characters from row 2 fill rows 2 to 24.
  const std::string bar = " File: 3 Byte:  123456  ";
  // The bar has 24 characters and is cut to 23 here, so its last one lands on row 24 and row 25
  // stays a dot. Row r shows character r - 2.
  s.WriteDown(1, 2, bar.substr(0, 23), 0x70);
  EXPECT_EQ(s.At(1, 1).ch, '.');
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(s.At(1, row).ch, static_cast<std::uint8_t>(bar[static_cast<std::size_t>(row - 2)]))
        << "row " << row;
    EXPECT_EQ(s.At(1, row).attr, 0x70) << "row " << row;
    EXPECT_EQ(s.At(2, row).ch, '.') << "row " << row;
  }
  EXPECT_EQ(s.At(1, 25).ch, '.');

  // A bar longer by two digits reaches row 25 and the rest is cut.
  s.WriteDown(80, 2, std::string(26, 'X'), 0x70);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(s.At(80, row).ch, 'X') << "row " << row;
  EXPECT_EQ(s.At(80, 1).ch, '.');
  // Text that runs past the bottom is dropped and does not continue at the top of the screen.
  EXPECT_EQ(Row(s, 1), std::string(80, '.'));

  // Off the screen sideways: nothing.
  Screen t = Dotted();
  t.WriteDown(81, 1, "XYZ", 0x70);
  t.WriteDown(0, 1, "XYZ", 0x70);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(Row(t, row), std::string(80, '.'));
}

TEST(ScreenWindow, ClearFillsOnlyTheWindowInTheTextAttributeAndHomesTheCursor) {
  Screen s = Dotted();
  s.SetWindow(Rect{2, 2, 79, 24});
  s.SetTextColour(3);
  s.SetTextBackground(1);
  // Background 1 goes into the high digit and colour 3 into the low one, giving 0x13.
  EXPECT_EQ(s.text_attr(), 0x13);
  s.MoveCursor(50, 20);
  s.ClearWindow();

  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = row >= 2 && row <= 24 && column >= 2 && column <= 79;
      const Screen::Cell& cell = s.At(column, row);
      EXPECT_EQ(cell.ch, inside ? ' ' : '.') << column << "," << row;
      EXPECT_EQ(cell.attr, inside ? 0x13 : 0x07) << column << "," << row;
    }
  }
  // Home is the window's top left corner, given in screen coordinates: 2,2 and not 1,1.
  EXPECT_EQ(s.cursor_column(), 2);
  EXPECT_EQ(s.cursor_row(), 2);
}

TEST(ScreenWindow, BadWindowsAreIgnoredAndTheWholeScreenComesBack) {
  Screen s;
  s.SetWindow(Rect{2, 2, 79, 24});
  // Each rectangle breaks one rule: an edge off the screen on one of the four sides, or left past
  // right, or top past bottom. A refused window leaves the earlier one in force; it is neither cut
  // to fit nor replaced by the whole screen.
  for (Rect bad : {Rect{0, 2, 79, 24}, Rect{2, 0, 79, 24}, Rect{2, 2, 81, 24}, Rect{2, 2, 79, 26},
                   Rect{50, 2, 49, 24}, Rect{2, 20, 79, 19}}) {
    s.SetWindow(bad);
    EXPECT_EQ(s.window(), (Rect{2, 2, 79, 24}))
        << "bad " << bad.left << "," << bad.top << "-" << bad.right << "," << bad.bottom;
  }
  s.SetWindow(Rect{5, 6, 5, 6});  // a single cell is a window
  EXPECT_EQ(s.window(), (Rect{5, 6, 5, 6}));
  // Setting a window also moves the cursor to its top left corner.
  EXPECT_EQ(s.cursor_column(), 5);
  EXPECT_EQ(s.cursor_row(), 6);

  s.SetWindow(Rect{1, 1, 80, 25});
  s.SetTextAttr(0x07);
  s.WriteAt(1, 1, "X", 0x70);
  s.WriteAt(80, 25, "Y", 0x70);
  s.ClearWindow();
  EXPECT_EQ(s.At(1, 1).ch, ' ');
  EXPECT_EQ(s.At(80, 25).ch, ' ');
  EXPECT_EQ(s.At(80, 25).attr, 0x07);
}

TEST(ScreenColours, ColourAndBackgroundChangeOnlyTheirBits) {
  struct Case {
    std::uint8_t before;
    bool background;  // else foreground
    std::uint8_t colour;
    std::uint8_t after;
  };
  // A text colour replaces bits 0 to 3 and the blink bit and keeps the background: 0x9F with
  // colour 3 becomes 0x13, losing the blink. A background replaces bits 4 to 6 with the low three
  // bits of its number, so 9 counts as 1, and keeps the blink: 0x8E with 4 becomes 0xCE.
  const Case cases[] = {
      {0x07, false, 3, 0x03},    {0x17, false, 14, 0x1E}, {0x17, false, 0x8F, 0x9F},
      {0x9F, false, 0x03, 0x13}, {0x07, true, 1, 0x17},   {0x8E, true, 4, 0xCE},
      {0x07, true, 9, 0x17},     {0x7F, true, 0, 0x0F},
  };
  for (const Case& c : cases) {
    Screen s;
    s.SetTextAttr(c.before);
    if (c.background) {
      s.SetTextBackground(c.colour);
    } else {
      s.SetTextColour(c.colour);
    }
    // Converted to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(int{s.text_attr()}, int{c.after})
        << std::hex << "before " << int{c.before} << (c.background ? " background " : " colour ")
        << int{c.colour};
  }
}

// Rows 6 to 20, columns 2 to 79 hold "row N" so that a scroll shows where each row went.
Screen Labelled() {
  Screen s = Dotted();
  for (int row = 6; row <= 20; ++row) {
    // Longer than the 78 columns on purpose: it fills the row up to the screen edge, and the next
    // line puts the dot back in column 80, outside the scrolled box.
    s.WriteAt(2, row, "row " + std::to_string(row) + std::string(78, '='), 0x03);
    s.WriteAt(80, row, ".", 0x07);
  }
  return s;
}

TEST(ScreenScroll, UpAndDownMoveRowsAndBlankTheFreedOnesInTheTextAttribute) {
  const Rect box{2, 6, 79, 20};
  struct Case {
    const char* what;
    bool up;
    int lines;
    // The label expected on each row 6..20, 0 for a blank row.
    std::vector<int> labels;
  };
  // The box is 15 rows high. Up 3 brings row 9 to row 6 and frees rows 18 to 20; down 2 brings row
  // 6 to row 8 and frees rows 6 and 7. From 15 lines on nothing is left to move and every row is
  // blank.
  const Case cases[] = {
      {"up 1", true, 1, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0}},
      {"up 3", true, 3, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 0, 0}},
      {"down 2", false, 2, {0, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"up by the height clears", true, 15, std::vector<int>(15, 0)},
      {"down by more than the height clears", false, 40, std::vector<int>(15, 0)},
      {"0 lines changes nothing",
       true,
       0,
       {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    Screen s = Labelled();
    // Differs from the labels' 0x03, which tells freed rows from moved ones: a moved row takes its
    // attribute along, a freed one gets the current text attribute.
    s.SetTextAttr(0x07);
    if (c.up) {
      s.ScrollUp(box, c.lines);
    } else {
      s.ScrollDown(box, c.lines);
    }
    for (int row = 6; row <= 20; ++row) {
      const int label = c.labels[static_cast<std::size_t>(row - 6)];
      const std::string text = s.Text(2, row, 78);
      if (label == 0) {
        EXPECT_EQ(text, std::string(78, ' ')) << c.what << ", row " << row;
        EXPECT_EQ(s.At(2, row).attr, 0x07) << c.what << ", row " << row;
      } else {
        const std::string label_text = "row " + std::to_string(label) + "=";
        EXPECT_EQ(text.substr(0, label_text.size()), label_text) << c.what << ", row " << row;
        EXPECT_EQ(s.At(2, row).attr, 0x03) << c.what << ", row " << row;
      }
      // Columns 1 and 80, and rows 5 and 21 below, border on the box and must not move with it.
      EXPECT_EQ(s.At(1, row).ch, '.') << c.what << ", row " << row;
      EXPECT_EQ(s.At(80, row).ch, '.') << c.what << ", row " << row;
    }
    EXPECT_EQ(Row(s, 5), std::string(80, '.')) << c.what;
    EXPECT_EQ(Row(s, 21), std::string(80, '.')) << c.what;
  }
}

TEST(ScreenCursor, SaveHideAndRestore) {
  Screen s;
  s.MoveCursor(12, 7);
  const CursorState saved = s.SaveCursor();
  EXPECT_EQ(saved, (CursorState{12, 7, true}));

  s.HideCursor();
  s.MoveCursor(1, 21);
  EXPECT_FALSE(s.cursor_visible());
  s.RestoreCursor(saved);
  EXPECT_EQ(s.SaveCursor(), (CursorState{12, 7, true}));

  // Visibility is part of the saved state, so restoring a state saved while hidden hides a cursor
  // that has been shown since.
  s.HideCursor();
  const CursorState hidden = s.SaveCursor();
  s.ShowCursor();
  EXPECT_TRUE(s.cursor_visible());
  s.RestoreCursor(hidden);
  EXPECT_FALSE(s.cursor_visible());

  // A position off the screen is moved to the nearest edge, each coordinate by itself: column 0
  // becomes 1 and row 99 becomes 25.
  s.MoveCursor(0, 99);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cursor_row(), 25);
}

TEST(ScreenDelay, RecordsAndWaitsThroughTheDelayFunction) {
  Screen s;
  std::vector<std::uint16_t> waited;
  s.SetDelayFunction([&waited](std::uint16_t ms) { waited.push_back(ms); });
  s.Delay(5000);
  s.Delay(20);
  EXPECT_EQ(waited, (std::vector<std::uint16_t>{5000, 20}));
  EXPECT_EQ(s.delayed_ms(), 5020u);
  EXPECT_EQ(s.delay_count(), 2u);

  s.SetDelayFunction({});  // no waiting at all; still recorded
  s.Delay(65535);
  // The sum, 70555, no longer fits the 16 bits of a single delay, so the total has to be kept in a
  // wider type.
  EXPECT_EQ(s.delayed_ms(), 5020u + 65535u);
  EXPECT_EQ(s.delay_count(), 3u);
}

TEST(ScreenDelay, ANewScreenOnlyCounts) {
  Screen s;
  s.Delay(65535);  // would hold the test for a minute if the model slept by itself
  EXPECT_EQ(s.delayed_ms(), 65535u);
  EXPECT_EQ(s.delay_count(), 1u);
}

// Keeps copies: the area as it was reported, and the cursor as a saved state, so that later
// changes of the screen do not alter what was recorded.
class RecordingObserver : public ScreenObserver {
 public:
  void CellsChanged(const Screen&, const Rect& area) override { cells.push_back(area); }
  void CursorChanged(const Screen& screen) override { cursors.push_back(screen.SaveCursor()); }
  std::vector<Rect> cells;
  std::vector<CursorState> cursors;
};

TEST(ScreenObserver, IsToldExactlyWhichCellsChanged) {
  RecordingObserver seen;
  Screen s;
  s.SetObserver(&seen);

  s.WriteAt(75, 3, "ABCDEFGH", 0x70);  // cut at the edge
  s.WriteAt(1, 30, "ABC", 0x70);       // off the screen: no news
  s.WriteDown(80, 2, std::string(30, 'X'), 0x70);
  s.DrawBox(Rect{2, 2, 79, 24}, 0x13, kDoubleBarFrame, "T");
  s.ScrollUp(Rect{2, 6, 79, 20}, 1);
  // A box is reported as four areas: top line, bottom line, then the left and right sides without
  // the corners, rows 3 to 23. The inside is not reported, since it is not drawn. A scroll reports
  // its whole area once, including the freed rows.
  EXPECT_EQ(seen.cells,
            (std::vector<Rect>{Rect{75, 3, 80, 3}, Rect{80, 2, 80, 25}, Rect{2, 2, 79, 2},
                               Rect{2, 24, 79, 24}, Rect{2, 3, 2, 23}, Rect{79, 3, 79, 23},
                               Rect{2, 6, 79, 20}}));
  // Writing, drawing a box and scrolling leave the cursor where it is, so no cursor change is
  // reported.
  EXPECT_TRUE(seen.cursors.empty());

  seen.cells.clear();
  s.SetWindow(Rect{2, 2, 79, 24});
  s.ClearWindow();
  s.HideCursor();
  EXPECT_EQ(seen.cells, (std::vector<Rect>{Rect{2, 2, 79, 24}}));
  // One entry per call: the new window homes the cursor, clearing homes it again and reports it
  // although it has not moved, and hiding changes just the visibility.
  EXPECT_EQ(seen.cursors, (std::vector<CursorState>{{2, 2, true}, {2, 2, true}, {2, 2, false}}));
}

TEST(ScreenReset, StartsAfreshButKeepsObserverAndDelay) {
  RecordingObserver seen;
  int waits = 0;
  Screen s;
  s.SetObserver(&seen);
  s.SetDelayFunction([&waits](std::uint16_t) { ++waits; });
  s.SetWindow(Rect{2, 2, 79, 24});
  s.SetTextAttr(0x13);
  s.ClearWindow();
  s.HideCursor();
  s.Delay(10);
  // The count so far, from clearing the window; what follows is compared with it, not with a fixed
  // number.
  const std::size_t told = seen.cells.size();

  // Reset refills the cells without telling the observer, so a mirror goes on showing the old
  // picture until the next drawing. Window, cursor, colours and the delay total return to their
  // starting values.
  s.Reset(0x1E);
  EXPECT_EQ(seen.cells.size(), told);  // the terminal keeps what it shows
  EXPECT_EQ(s.start_attr(), 0x1E);
  EXPECT_EQ(s.text_attr(), 0x1E);
  EXPECT_EQ(s.window(), (Rect{1, 1, 80, 25}));
  EXPECT_EQ(s.SaveCursor(), (CursorState{1, 1, true}));
  EXPECT_EQ(s.At(40, 12).ch, ' ');
  EXPECT_EQ(s.At(40, 12).attr, 0x1E);
  EXPECT_EQ(s.delayed_ms(), 0u);

  // One more reported change and a second wait prove that the observer and the delay function
  // outlived the reset.
  s.WriteAt(1, 1, "A", 0x07);
  s.Delay(10);
  EXPECT_EQ(seen.cells.size(), told + 1);
  EXPECT_EQ(waits, 2);
}

}  // namespace
}  // namespace platform
