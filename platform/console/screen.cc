/*
 * Holds the text screen as a flat array of cells plus cursor, window and text attribute, and
 * reports changes to an optional observer. Public calls cut, clamp or reject their coordinates
 * first, because the private CellAt and Fill index the array unchecked. Text and frames carry
 * their own attribute, while clearing and scrolling blank with the current text attribute. Changes
 * go into the model before the observer is called, so it can read the new state back from the
 * Screen it is given.
 */
#include "platform/console/screen.h"

#include <algorithm>

namespace platform {
namespace {

constexpr Rect kWholeScreen{1, 1, Screen::kColumns, Screen::kRows};

}  // namespace

// The two attribute fields have no initialisers in the class, so Reset has to give them their
// first values.
Screen::Screen(std::uint8_t start_attr) {
  Reset(start_attr);
}

void Screen::Reset(std::uint8_t start_attr) {
  start_attr_ = start_attr;
  text_attr_ = start_attr;
  window_ = kWholeScreen;
  cursor_ = CursorState{};
  cells_.fill(Cell{' ', start_attr});
  delayed_ms_ = 0;
  delay_count_ = 0;
}

void Screen::SetTextColour(std::uint8_t colour) {
  // Keeps the background bits and replaces both foreground and blink: 1Fh with colour 84h gives
  // 94h, and a colour without bit 7 turns blinking off.
  text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x70) | (colour & 0x8F));
}

void Screen::SetTextBackground(std::uint8_t colour) {
  // Keeps blink and foreground: 1Fh with colour 4 gives 4Fh, and so does colour 12, since only its
  // low three bits count.
  text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::SetWindow(const Rect& area) {
  // Rejecting bad rectangles here keeps window_ always on the screen, which ClearWindow relies on
  // when it fills without a check.
  if (!OnScreen(area)) return;
  window_ = area;
  MoveCursor(area.left, area.top);
}

void Screen::ClearWindow() {
  Fill(window_, Cell{' ', text_attr_});
  NotifyCells(window_);
  MoveCursor(window_.left, window_.top);
}

void Screen::MoveCursor(int column, int row) {
  cursor_.column = std::clamp(column, 1, kColumns);
  cursor_.row = std::clamp(row, 1, kRows);
  NotifyCursor();
}

void Screen::HideCursor() {
  cursor_.visible = false;
  NotifyCursor();
}

void Screen::ShowCursor() {
  cursor_.visible = true;
  NotifyCursor();
}

// Sets all three fields before notifying, so the observer gets one call and sees no half-restored
// cursor.
void Screen::RestoreCursor(const CursorState& state) {
  cursor_.column = std::clamp(state.column, 1, kColumns);
  cursor_.row = std::clamp(state.row, 1, kRows);
  cursor_.visible = state.visible;
  NotifyCursor();
}

const Screen::Cell& Screen::At(int column, int row) const {
  column = std::clamp(column, 1, kColumns);
  row = std::clamp(row, 1, kRows);
  return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

std::string Screen::Text(int column, int row, int length) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (int i = 0; i < length; ++i) {
    // Compares without adding, so a huge column cannot overflow. Positions left of column 1 are
    // skipped, not padded: column -1 with length 4 returns only columns 1 and 2.
    if (column > kColumns - i) break;
    if (column + i >= 1) text += static_cast<char>(At(column + i, row).ch);
  }
  return text;
}

void Screen::WriteAt(int column, int row, std::string_view text, std::uint8_t attr) {
  if (row < 1 || row > kRows) return;
  // The bounds start crossed, so text wholly off the screen notifies nobody. "abcd" at column 79
  // writes and reports columns 79 to 80.
  int first = kColumns + 1;
  int last = 0;
  int c = column;
  for (char ch : text) {
    if (c > kColumns) break;
    if (c >= 1) {
      CellAt(c, row) = Cell{static_cast<std::uint8_t>(ch), attr};
      first = std::min(first, c);
      last = c;
    }
    ++c;
  }
  if (last >= first) NotifyCells(Rect{first, row, last, row});
}

void Screen::WriteDown(int column, int row, std::string_view text, std::uint8_t attr) {
  if (column < 1 || column > kColumns) return;
  int first = kRows + 1;
  int last = 0;
  int r = row;
  for (char ch : text) {
    if (r > kRows) break;
    if (r >= 1) {
      CellAt(column, r) = Cell{static_cast<std::uint8_t>(ch), attr};
      first = std::min(first, r);
      last = r;
    }
    ++r;
  }
  if (last >= first) NotifyCells(Rect{column, first, column, last});
}

void Screen::WriteCentred(int window_row, std::string_view text, std::uint8_t attr) {
  if (window_row < 1 || window_row > window_.height()) return;
  const int row = window_.top + window_row - 1;
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), kColumns));
  // Width 80 and length 5 give 40 - 2 + 1 = 39. In a window 10 wide, 14 characters would give -1,
  // so the text starts at 1 and is cut to 10.
  const int start = std::max(window_.width() / 2 - length / 2 + 1, 1);
  const int column = window_.left + start - 1;
  const int room = window_.right - column + 1;
  WriteAt(column, row, text.substr(0, static_cast<std::size_t>(std::min(length, room))), attr);
}

void Screen::DrawBox(const Rect& area, std::uint8_t attr, const FrameChars& frame,
                     std::string_view title) {
  if (!OnScreen(area) || area.width() < 2 || area.height() < 2) return;
  const int inner = area.width() - 2;
  const auto h = static_cast<std::size_t>(inner);

  std::string line(h, static_cast<char>(frame.horizontal));
  std::string top = static_cast<char>(frame.top_left) + line + static_cast<char>(frame.top_right);
  if (!title.empty() && inner > 0) {
    title = title.substr(0, h);
    // The 1 steps over the corner character: inner width 10 and a title of 5 give index 3.
    // Replacing equal lengths keeps the line as wide as the box.
    const std::size_t at = (h - title.size()) / 2 + 1;
    top.replace(at, title.size(), title);
  }
  WriteAt(area.left, area.top, top, attr);
  WriteAt(area.left, area.bottom,
          static_cast<char>(frame.bottom_left) + line + static_cast<char>(frame.bottom_right),
          attr);
  if (area.height() > 2) {
    std::string side(static_cast<std::size_t>(area.height() - 2),
                     static_cast<char>(frame.vertical));
    WriteDown(area.left, area.top + 1, side, attr);
    WriteDown(area.right, area.top + 1, side, attr);
  }
}

void Screen::ScrollUp(const Rect& area, int lines) {
  Scroll(area, lines, true);
}

void Screen::ScrollDown(const Rect& area, int lines) {
  Scroll(area, lines, false);
}

void Screen::Delay(std::uint16_t milliseconds) {
  delayed_ms_ += milliseconds;
  ++delay_count_;
  if (delay_) delay_(milliseconds);
}

Screen::Cell& Screen::CellAt(int column, int row) {
  return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

bool Screen::OnScreen(const Rect& area) const {
  return area.left >= 1 && area.top >= 1 && area.right <= kColumns && area.bottom <= kRows &&
         area.left <= area.right && area.top <= area.bottom;
}

// Does not notify; the callers report the area themselves.
void Screen::Fill(const Rect& area, Cell cell) {
  for (int r = area.top; r <= area.bottom; ++r) {
    for (int c = area.left; c <= area.right; ++c) CellAt(c, r) = cell;
  }
}

void Screen::Scroll(const Rect& area, int lines, bool up) {
  if (!OnScreen(area) || lines <= 0) return;
  const Cell blank{' ', text_attr_};
  if (lines >= area.height()) {
    Fill(area, blank);
  } else if (up) {
    // Runs from the top so that each row is read before it is overwritten. For rows 5 to 10 and 2
    // lines, rows 5 to 8 take 7 to 10, then 9 and 10 are blanked.
    for (int r = area.top; r <= area.bottom - lines; ++r) {
      for (int c = area.left; c <= area.right; ++c) CellAt(c, r) = CellAt(c, r + lines);
    }
    Fill(Rect{area.left, area.bottom - lines + 1, area.right, area.bottom}, blank);
  } else {
    // Runs from the bottom for the same reason: rows 10 to 7 take 8 to 5, then 5 and 6 are
    // blanked.
    for (int r = area.bottom; r >= area.top + lines; --r) {
      for (int c = area.left; c <= area.right; ++c) CellAt(c, r) = CellAt(c, r - lines);
    }
    Fill(Rect{area.left, area.top, area.right, area.top + lines - 1}, blank);
  }
  NotifyCells(area);
}

void Screen::NotifyCells(const Rect& area) {
  if (observer_ != nullptr) observer_->CellsChanged(*this, area);
}

// Makes no comparison with the old state, so a move to the same position is reported too.
void Screen::NotifyCursor() {
  if (observer_ != nullptr) observer_->CursorChanged(*this);
}

}  // namespace platform
