// The direct-screen layer: an 80x25 model of the PC text screen (character and attribute per
// cell, cursor, text window, current text attribute). It does no I/O itself.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
  };

  // A blank screen in `start_attr`, the attribute found at start.
  explicit Screen(std::uint8_t start_attr = 0x07);

  std::uint8_t start_attr() const { return start_attr_; }
  std::uint8_t text_attr() const { return text_attr_; }
  void SetTextAttr(std::uint8_t attr) { text_attr_ = attr; }

  // Cursor position, 1-based, on the whole screen.
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  // Puts the cursor at `column`, `row` of the whole screen (clamped to the screen).
  void MoveCursor(int column, int row);

  const Cell& At(int column, int row) const;

 private:
  std::uint8_t start_attr_;
  std::uint8_t text_attr_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::array<Cell, kColumns * kRows> cells_;
};

}  // namespace platform
