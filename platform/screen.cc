/*
 * Keeps the text screen's cells and cursor in memory, pulling positions outside the screen to its
 * nearest edge.
 */
#include "platform/screen.h"

#include <algorithm>

namespace platform {

Screen::Screen(std::uint8_t start_attr) : start_attr_(start_attr), text_attr_(start_attr) {
  cells_.fill(Cell{' ', start_attr});
}

void Screen::MoveCursor(int column, int row) {
  cursor_column_ = std::clamp(column, 1, kColumns);
  cursor_row_ = std::clamp(row, 1, kRows);
}

const Screen::Cell& Screen::At(int column, int row) const {
  column = std::clamp(column, 1, kColumns);
  row = std::clamp(row, 1, kRows);
  // Rows lie one after another: column 80, row 25 gives 24 * 80 + 79 = 1999, the last cell.
  return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

}  // namespace platform
