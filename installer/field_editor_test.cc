/*
 * Feeds scripted keys to the editor and checks the exit, the resulting value, the screen cells,
 * the cursor and the tones. The editing and number rules are tables of cases, each run with a
 * fresh keyboard and editor, while the fixture's screen and tone list are shared by the cases of
 * one test. Tests about the look of a field in mid-edit use a keyboard that takes a snapshot at
 * each key, which works because the editor draws before it reads.
 */
#include "installer/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace installer {
namespace {

using testing_support::FakeKeyboard;

// The three colours differ from one another, so a cell drawn in the wrong one is noticed. The
// editor's defaults give field and control the same colour and could not show that.
constexpr std::uint8_t kPromptAttr = 0x03;
constexpr std::uint8_t kFieldAttr = 0x70;
constexpr std::uint8_t kControlAttr = 0x74;
constexpr int kRow = 10;
constexpr int kColumn = 3;
const std::string kPrompt = "Name : ";  // the field starts at column 10
// kColumn plus the seven characters of kPrompt, 3 + 7; it must follow when either changes.
constexpr int kFieldColumn = 10;

std::string Ext(std::uint8_t scan) {
  // The zero is built with a count because a plain "\0" literal would convert to an empty string
  // and lose the prefix.
  return std::string(1, '\0') + static_cast<char>(scan);
}
const std::string kLeft = Ext(platform::kScanLeft);
const std::string kRight = Ext(platform::kScanRight);
const std::string kHome = Ext(platform::kScanHome);
const std::string kEnd = Ext(platform::kScanEnd);
const std::string kDel = Ext(platform::kScanDelete);
const std::string kIns = Ext(platform::kScanInsert);
const std::string kUp = Ext(platform::kScanUp);

struct Tone {
  std::uint16_t hertz;
  std::uint16_t ms;
  bool operator==(const Tone&) const = default;
};

// Remembers the field's columns each time a key is read, to see the field while it is edited.
class WatchingKeyboard : public FakeKeyboard {
 public:
  WatchingKeyboard(const platform::Screen& screen, int width) : screen_(screen), width_(width) {}
  std::uint8_t ReadKey() override {
    // The scan code after a 0 is the same key: one view per key.
    if (!after_zero_) {
      // Taken before the key is fetched, so each entry shows the result of the keys before it and
      // the first entry shows the field as it opened.
      views.push_back(screen_.Text(kFieldColumn, kRow, width_));
      cursor_columns.push_back(screen_.cursor_column());
      cursor_shown.push_back(screen_.cursor_visible());
    }
    const std::uint8_t key = FakeKeyboard::ReadKey();
    // The second half of the test makes a zero that follows a zero count as a scan code, so the
    // read after it is a new key again.
    after_zero_ = key == 0 && !after_zero_;
    return key;
  }
  std::vector<std::string> views;
  std::vector<int> cursor_columns;
  std::vector<bool> cursor_shown;

 private:
  const platform::Screen& screen_;
  int width_;
  bool after_zero_ = false;
};

class FieldEditorTest : public ::testing::Test {
 protected:
  FieldEditor MakeEditor(platform::Keyboard& keyboard) {
    // The tone callback captures the fixture and the editor refers to the caller's keyboard, so
    // the editor must not outlive either.
    FieldEditor editor(screen, keyboard, [this](std::uint16_t hz, std::uint16_t ms) {
      tones.push_back({hz, ms});
    });
    editor.Prepare(FieldColours{kPromptAttr, kFieldAttr, kControlAttr},
                   kFieldReplaceOnFirstChar | kFieldTrimBlanks);
    return editor;
  }

  platform::Screen screen;
  std::vector<Tone> tones;
};

// One run of EditText: keys is the whole script, and result is what the caller's string must hold
// afterwards, whether the field was accepted or quit.
struct TextCase {
  const char* name;
  std::string start;
  std::size_t max_length;
  std::string keys;
  FieldExit exit;
  std::string result;
};

TEST_F(FieldEditorTest, EditsTextAsTheKeysSay) {
  // In "Left first keeps, inserts" the arrow uses up the first-key state and moves from 3 to 2, so
  // X lands before C: ABXC. The case without Enter or Esc relies on the fake keyboard giving a
  // quitting key once its script is used up. The "A\x82" literal is split before B because B is a
  // hex digit and would join the escape.
  const TextCase cases[] = {
      {"Enter keeps the value", "ABC", 10, "\r", FieldExit::kAccepted, "ABC"},
      {"a character first replaces", "ABC", 10, "XY\r", FieldExit::kAccepted, "XY"},
      {"Backspace first keeps", "ABC", 10, "\bD\r", FieldExit::kAccepted, "ABD"},
      {"Left first keeps, inserts", "ABC", 10, kLeft + "X\r", FieldExit::kAccepted, "ABXC"},
      {"Home then a character", "ABC", 10, kHome + "X\r", FieldExit::kAccepted, "XABC"},
      {"End after Home", "ABC", 10, kHome + kEnd + "X\r", FieldExit::kAccepted, "ABCX"},
      {"Right stops at the end", "AB", 10, kRight + kRight + "X\r", FieldExit::kAccepted, "ABX"},
      {"Left stops at the start", "AB", 10, kLeft + kLeft + kLeft + "X\r", FieldExit::kAccepted,
       "XAB"},
      {"Ins overwrites", "ABC", 10, kHome + kIns + "XY\r", FieldExit::kAccepted, "XYC"},
      {"overwrite past the end adds", "AB", 10, kIns + "XY\r", FieldExit::kAccepted, "ABXY"},
      {"Del erases under the cursor", "ABC", 10, kHome + kDel + "\r", FieldExit::kAccepted, "BC"},
      {"Del at the end does nothing", "ABC", 10, kDel + "\r", FieldExit::kAccepted, "ABC"},
      {"Backspace at the start does nothing", "AB", 10, kHome + "\b\r", FieldExit::kAccepted, "AB"},
      {"only the first key replaces", "ABC", 10, "X" + kLeft + "Y\r", FieldExit::kAccepted, "YX"},
      {"a dead key first keeps the value", "ABC", 10, "\tX\r", FieldExit::kAccepted, "ABCX"},
      {"Up does not end the field", "ABC", 10, kUp + "\r", FieldExit::kAccepted, "ABC"},
      {"blanks around are trimmed", "", 10, "  A B  \r", FieldExit::kAccepted, "A B"},
      {"only blanks become empty", "X", 10, "   \r", FieldExit::kAccepted, ""},
      {"typing stops at the maximum", "", 3, "ABCDE\r", FieldExit::kAccepted, "ABC"},
      {"a full one-character field: first key replaces", "Y", 1, "N\r", FieldExit::kAccepted, "N"},
      {"a full one-character field takes no more", "Y", 1, "NX\r", FieldExit::kAccepted, "N"},
      {"a full one-character field: Backspace erases", "Y", 1, "\b\r", FieldExit::kAccepted, ""},
      {"Esc puts the value back", "ABC", 10, "XY\x1b", FieldExit::kQuit, "ABC"},
      {"Ctrl-C is read as Esc", "ABC", 10, kHome + kDel + "\x03", FieldExit::kQuit, "ABC"},
      {"end of input quits", "ABC", 10, "XY", FieldExit::kQuit, "ABC"},
      {"a character above 126 is not typed", "", 10,
       "A\x82"
       "B\r",
       FieldExit::kAccepted, "AB"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboard keyboard;
    keyboard.Type(c.keys);
    FieldEditor editor = MakeEditor(keyboard);
    std::string text = c.start;
    EXPECT_EQ(editor.EditText(kPrompt, kRow, kColumn, c.max_length, 20, text), c.exit);
    EXPECT_EQ(text, c.result);
    // Text is never refused, so the list shared by all cases must still be empty after each.
    EXPECT_TRUE(tones.empty());
  }
}

TEST_F(FieldEditorTest, WithoutOptionsACharacterFirstInsertsAndBlanksStay) {
  FakeKeyboard keyboard;
  keyboard.Type(" X \r");
  // Without Prepare the options stay kFieldPlain, and the empty tone function is accepted because
  // a text field never sounds it. The typed " X " goes after AB and keeps its blanks.
  FieldEditor editor(screen, keyboard, {});
  std::string text = "AB";
  EXPECT_EQ(editor.EditText(kPrompt, kRow, kColumn, 10, 10, text), FieldExit::kAccepted);
  EXPECT_EQ(text, "AB X ");
}

TEST_F(FieldEditorTest, DrawsThePromptAndTheFieldRightAfterIt) {
  FakeKeyboard keyboard;
  keyboard.Type("\r");
  FieldEditor editor = MakeEditor(keyboard);
  std::string text = "AB";
  editor.EditText(kPrompt, kRow, kColumn, 10, 6, text);
  EXPECT_EQ(screen.Text(kColumn, kRow, 7), kPrompt);
  EXPECT_EQ(screen.At(kColumn, kRow).attr, kPromptAttr);
  // Reads one column more than the field's width of 6, to show that the neighbouring cell stays
  // blank.
  EXPECT_EQ(screen.Text(kFieldColumn, kRow, 7), "AB     ");
  for (int column = kFieldColumn; column < kFieldColumn + 6; ++column) {
    EXPECT_EQ(screen.At(column, kRow).attr, kFieldAttr) << column;
  }
  EXPECT_EQ(screen.At(kFieldColumn + 6, kRow).attr, 0x07);  // the field is 6 wide
}

TEST_F(FieldEditorTest, ShowsControlCharactersAsTheirLetterInTheControlColour) {
  FakeKeyboard keyboard;
  keyboard.Type("\r");
  FieldEditor editor = MakeEditor(keyboard);
  // The literal is split because "\x01B" would be read as the single byte 0x1B. The zero byte is
  // added separately below, making five characters.
  std::string text(
      "A\x01"
      "B\x1A",
      4);
  text.push_back('\0');
  editor.EditText(kPrompt, kRow, kColumn, 10, 8, text);
  // The bytes 65, 1, 66, 26 and 0 show as A, A, B, Z and @; only the colour tells the two A cells
  // apart.
  EXPECT_EQ(screen.Text(kFieldColumn, kRow, 6), "AABZ@ ");
  const std::uint8_t expected[] = {kFieldAttr,   kControlAttr, kFieldAttr,
                                   kControlAttr, kControlAttr, kFieldAttr};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen.At(kFieldColumn + i, kRow).attr, expected[i]) << "cell " << i;
  }
}

TEST_F(FieldEditorTest, ScrollsSidewaysToKeepTheCursorInSight) {
  WatchingKeyboard keyboard(screen, 5);
  keyboard.Type(kLeft + kLeft + kLeft + kLeft + kLeft + kHome + kEnd + "\r");
  FieldEditor editor = MakeEditor(keyboard);
  std::string text = "ABCDEFGH";
  editor.EditText(kPrompt, kRow, kColumn, 20, 5, text);
  // Eight characters in five columns open with first = 4 and the cursor at column 10 + 4 = 14.
  // Four Lefts walk it to column 10 without scrolling; the fifth moves to index 3 and pulls first
  // down to 3. Home sets first to 0 and End brings back 4. Eight keys give eight views.
  const std::vector<std::string> views = {
      "EFGH ",  // cursor after the end
      "EFGH ", "EFGH ", "EFGH ", "EFGH ",
      "DEFGH",  // cursor on D: the view moved one left
      "ABCDE",  // Home
      "EFGH ",  // End
  };
  EXPECT_EQ(keyboard.views, views);
  const std::vector<int> cursor = {14, 13, 12, 11, 10, 10, 10, 14};
  EXPECT_EQ(keyboard.cursor_columns, cursor);
  EXPECT_EQ(screen.Text(kFieldColumn, kRow, 5), "ABCDE");  // left: shown from its start
}

TEST_F(FieldEditorTest, AFullFieldKeepsItsCursorOnTheLastCharacter) {
  WatchingKeyboard keyboard(screen, 1);
  keyboard.Type("\r");
  FieldEditor editor = MakeEditor(keyboard);
  std::string text = "Y";
  editor.EditText(kPrompt, kRow, kColumn, 1, 1, text);
  EXPECT_EQ(keyboard.views, std::vector<std::string>{"Y"});
  // Without the step back onto the last character, the single column would scroll to the blank
  // after Y.
  EXPECT_EQ(keyboard.cursor_columns, std::vector<int>{kFieldColumn});
}

TEST_F(FieldEditorTest, ShowsTheCursorWhileEditingAndPutsItBackAfterwards) {
  WatchingKeyboard keyboard(screen, 5);
  keyboard.Type("\r");
  FieldEditor editor = MakeEditor(keyboard);
  screen.MoveCursor(1, 1);
  // Starts from a hidden cursor away from the field, so that both its visibility and its position
  // have to be restored for the checks to pass.
  screen.HideCursor();
  std::string text = "AB";
  editor.EditText(kPrompt, kRow, kColumn, 5, 5, text);
  EXPECT_EQ(keyboard.cursor_shown, std::vector<bool>{true});
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(FieldEditorTest, EscRedrawsTheValueItStartedWith) {
  FakeKeyboard keyboard;
  keyboard.Type("XYZ\x1b");
  FieldEditor editor = MakeEditor(keyboard);
  std::string text = "AB";
  editor.EditText(kPrompt, kRow, kColumn, 5, 5, text);
  // XYZ was on the screen before Esc, so the redraw also has to blank the third column.
  EXPECT_EQ(screen.Text(kFieldColumn, kRow, 5), "AB   ");
}

// width is both the visible columns and the most characters that can be typed. error_tones counts
// the refused Enters, one tone for each.
struct NumberCase {
  const char* name;
  std::int32_t start;
  int width;
  std::int32_t low;
  std::int32_t high;
  std::string keys;
  FieldExit exit;
  std::int32_t result;
  std::size_t error_tones;
};

TEST_F(FieldEditorTest, AcceptsOnlyWholeNumbersInTheRange) {
  // In "not a number" both Enters are refused and the script then runs out, so the field quits
  // with 3 and two tones. In "the width limits the digits" the 1 replaces the starting 0, the 2
  // follows and the 3 finds the field full, which leaves 12.
  const NumberCase cases[] = {
      {"a value in range", 0, 1, 1, 2, "2\r", FieldExit::kAccepted, 2, 0},
      {"the start value out of range is refused", 0, 1, 1, 2, "\r1\r", FieldExit::kAccepted, 1, 1},
      {"the low bound", 5, 2, -1, 8, "-1\r", FieldExit::kAccepted, -1, 0},
      {"the high bound", 5, 2, -1, 8, "8\r", FieldExit::kAccepted, 8, 0},
      {"above the range", 0, 2, -1, 8, "9\r8\r", FieldExit::kAccepted, 8, 1},
      {"below the range", 0, 2, -1, 8, "-2\r0\r", FieldExit::kAccepted, 0, 1},
      {"not a number", 3, 2, -1, 8, "x\r\r", FieldExit::kQuit, 3, 2},
      {"an empty field", 3, 2, -1, 8, "\b\r\x1b", FieldExit::kQuit, 3, 1},
      {"a lone sign", 3, 2, -1, 8, "-\r\x1b", FieldExit::kQuit, 3, 1},
      {"blanks around a number", 3, 2, -1, 8, " 5\r", FieldExit::kAccepted, 5, 0},
      {"a plus sign", 3, 2, -1, 8, "+4\r", FieldExit::kAccepted, 4, 0},
      {"Enter keeps a valid value", 7, 2, -1, 8, "\r", FieldExit::kAccepted, 7, 0},
      {"Esc after a refusal keeps the start", 3, 2, -1, 8, "9\r\x1b", FieldExit::kQuit, 3, 1},
      {"the width limits the digits", 0, 2, 0, 999, "123\r", FieldExit::kAccepted, 12, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list belongs to the fixture and would otherwise carry the tones of earlier cases into
    // this count.
    tones.clear();
    FakeKeyboard keyboard;
    keyboard.Type(c.keys);
    FieldEditor editor = MakeEditor(keyboard);
    std::int32_t value = c.start;
    EXPECT_EQ(editor.EditNumber(kPrompt, kRow, kColumn, c.width, c.low, c.high, value), c.exit);
    EXPECT_EQ(value, c.result);
    // Parentheses are needed to get error_tones copies of one tone. The numbers are written out
    // rather than taken from the header's constants, so a change there fails here.
    EXPECT_EQ(tones, std::vector<Tone>(c.error_tones, Tone{700, 100}));
  }
}

TEST_F(FieldEditorTest, ARefusedNumberShowsNoTextAndTheNextKeyReplacesAgain) {
  WatchingKeyboard keyboard(screen, 2);
  keyboard.Type("9\r3\r");
  FieldEditor editor = MakeEditor(keyboard);
  std::int32_t value = -1;
  EXPECT_EQ(editor.EditNumber(kPrompt, kRow, kColumn, 2, -1, 8, value), FieldExit::kAccepted);
  EXPECT_EQ(value, 3);
  // The repeated "9 " is the view after the refusal: the text stays as typed, and the 3 then
  // replaces it instead of making "93".
  const std::vector<std::string> views = {"-1", "9 ", "9 ", "3 "};
  EXPECT_EQ(keyboard.views, views);
  EXPECT_EQ(screen.Text(1, kRow + 1, 80), std::string(80, ' '));  // no text anywhere else
}

TEST(ParseFieldNumber, ReadsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // The limits are tested on both sides: 2147483647 is read and one more is refused, while
  // -2147483648 is still read. Blanks may surround a number but not split it, as "1 2" shows.
  const Case cases[] = {
      {"0", true, 0},
      {"-1", true, -1},
      {" 8 ", true, 8},
      {"+12", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"12345678901", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
      {"$1F", false, 0},
      {"1a", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseFieldNumber(c.text, value), c.ok) << '"' << c.text << '"';
    // On a refusal only the answer is checked; what is left in value is not part of this test.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace installer
