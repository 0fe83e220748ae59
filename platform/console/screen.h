// The direct-screen layer: an 80x25 model of the PC text screen (character and attribute per
// cell, cursor, text window, current text attribute) with the screen unit's services: window,
// colours, clearing, framed boxes, writes straight into the cells, scrolling, cursor state and
// a delay. It does no I/O itself; an observer (the terminal mirror) is told of every change.
//
// Rows and columns count from 1; a screen position is given as (column, row).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class Screen;

// A rectangle of the screen, 1-based, both corners included.
struct Rect {
  int left = 1;
  int top = 1;
  int right = 1;
  int bottom = 1;

  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool operator==(const Rect&) const = default;
};

// The six characters of a frame.
struct FrameChars {
  std::uint8_t top_left;
  std::uint8_t top_right;
  std::uint8_t bottom_left;
  std::uint8_t bottom_right;
  std::uint8_t horizontal;
  std::uint8_t vertical;
};

// Double horizontal and single vertical lines: code page 437 213 184 212 190 205 179.
inline constexpr FrameChars kDoubleBarFrame{213, 184, 212, 190, 205, 179};

// Where the cursor is and whether it shows.
struct CursorState {
  int column = 1;
  int row = 1;
  bool visible = true;
  bool operator==(const CursorState&) const = default;
};

// Told of every change of a Screen, after the model holds it.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Characters or attributes inside `area` (within the screen) may have changed; cells outside
  // it did not.
  virtual void CellsChanged(const Screen& screen, const Rect& area) = 0;
  // The cursor moved, or was hidden or shown.
  virtual void CursorChanged(const Screen& screen) = 0;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
  };

  // Waits the given number of milliseconds.
  using DelayFunction = std::function<void(std::uint16_t milliseconds)>;

  // A blank screen in `start_attr`, the attribute found at start; the window is the whole
  // screen, the cursor at 1,1 and visible. Delays are only counted until a delay function is
  // set (the program hands in its delay service). Copies share the observer.
  explicit Screen(std::uint8_t start_attr = 0x07);

  // Back to the state of a new Screen(start_attr), keeping the observer and the delay
  // function. The observer is not told: a terminal keeps what it shows.
  void Reset(std::uint8_t start_attr);

  // The observer to tell of changes, or nullptr. Not owned; it must outlive its use here.
  void SetObserver(ScreenObserver* observer) { observer_ = observer; }
  // How Delay waits: the program's delay service, or a test's recording one. Empty (the
  // default): Delay only counts.
  void SetDelayFunction(DelayFunction delay) { delay_ = std::move(delay); }

  std::uint8_t start_attr() const { return start_attr_; }
  // The text attribute: colour of clearing and scrolling.
  std::uint8_t text_attr() const { return text_attr_; }
  void SetTextAttr(std::uint8_t attr) { text_attr_ = attr; }
  // Foreground colour 0 to 15 into the text attribute; bit 7 of `colour` is the blink bit.
  void SetTextColour(std::uint8_t colour);
  // Background colour 0 to 7 into the text attribute (higher bits are ignored).
  void SetTextBackground(std::uint8_t colour);

  // The text window. SetWindow ignores a rectangle that is empty or not wholly on the screen;
  // otherwise it puts the cursor at the window's top left corner.
  const Rect& window() const { return window_; }
  void SetWindow(const Rect& area);
  // Fills the window with blanks in the text attribute and puts the cursor at its top left.
  void ClearWindow();

  // Cursor position, 1-based, on the whole screen.
  int cursor_column() const { return cursor_.column; }
  int cursor_row() const { return cursor_.row; }
  bool cursor_visible() const { return cursor_.visible; }
  // Puts the cursor at `column`, `row` of the whole screen (clamped to the screen).
  void MoveCursor(int column, int row);
  void HideCursor();
  // Shows the cursor in its normal shape.
  void ShowCursor();
  // The cursor as it is now, to give back to RestoreCursor later.
  CursorState SaveCursor() const { return cursor_; }
  void RestoreCursor(const CursorState& state);

  // The cell at `column`, `row`; positions off the screen give the nearest cell.
  const Cell& At(int column, int row) const;
  // The characters of `row` from `column` on, `length` of them (cut at the screen edge).
  std::string Text(int column, int row, int length) const;

  // Writes `text` from `column`, `row` rightwards in `attr`, straight into the cells; what lies
  // off the screen is cut. The cursor does not move.
  void WriteAt(int column, int row, std::string_view text, std::uint8_t attr);
  // Writes `text` downward, one character a row, from `column`, `row` in `attr`; cut at the
  // bottom of the screen. The cursor does not move.
  void WriteDown(int column, int row, std::string_view text, std::uint8_t attr);
  // Writes `text` on row `window_row` of the window (1 = its top row), centred: it starts at
  // window column (width div 2) - (length div 2) + 1, never left of the window, and is cut at
  // the window's right edge. A row outside the window writes nothing. The cursor does not move.
  void WriteCentred(int window_row, std::string_view text, std::uint8_t attr);

  // Draws a frame on the border of `area` in `attr`; the inside is not touched. A non-empty
  // `title`, cut to the inner width (width - 2), goes into the top line at column
  // left + (inner width - title length) div 2 + 1. An area narrower or lower than 2 cells, or
  // not wholly on the screen, draws nothing.
  void DrawBox(const Rect& area, std::uint8_t attr, const FrameChars& frame,
               std::string_view title = {});

  // Moves the rows of `area` up (ScrollUp) or down (ScrollDown) by `lines`; the rows freed
  // are blanks in the text attribute. `lines` at least the height clears the area; 0 or less,
  // or an area not wholly on the screen, changes nothing.
  void ScrollUp(const Rect& area, int lines);
  void ScrollDown(const Rect& area, int lines);

  // Waits `milliseconds` through the delay function, after adding them to delayed_ms().
  void Delay(std::uint16_t milliseconds);
  // Milliseconds asked of Delay since construction or Reset, and how many calls.
  std::uint64_t delayed_ms() const { return delayed_ms_; }
  std::uint32_t delay_count() const { return delay_count_; }

 private:
  Cell& CellAt(int column, int row);
  bool OnScreen(const Rect& area) const;
  void Fill(const Rect& area, Cell cell);
  void Scroll(const Rect& area, int lines, bool up);
  void NotifyCells(const Rect& area);
  void NotifyCursor();

  std::uint8_t start_attr_;
  std::uint8_t text_attr_;
  Rect window_;
  CursorState cursor_;
  std::array<Cell, kColumns * kRows> cells_;
  ScreenObserver* observer_ = nullptr;
  DelayFunction delay_;
  std::uint64_t delayed_ms_ = 0;
  std::uint32_t delay_count_ = 0;
};

}  // namespace platform
