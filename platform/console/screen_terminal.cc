#include "platform/console/screen_terminal.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform {
namespace {

// ANSI colour numbers of the eight PC colours (PC: blue 1, red 4; ANSI: red 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ESC 7 and ESC 8: the terminal saves and restores its cursor position and colours.
constexpr const char* kSaveCursor = "\0337";
constexpr const char* kRestoreCursor = "\0338";

void AppendPosition(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// True when every cell of the model is a blank in the attribute of the first one.
bool WholeScreenBlank(const Screen& screen) {
  const std::uint8_t attr = screen.At(1, 1).attr;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Screen::Cell& cell = screen.At(column, row);
      if (cell.ch != ' ' || cell.attr != attr) return false;
    }
  }
  return true;
}

}  // namespace

std::string AttributeSgr(std::uint8_t attr) {
  const int foreground = kAnsiColour[attr & 0x07] + ((attr & 0x08) != 0 ? 90 : 30);
  const int background = kAnsiColour[(attr >> 4) & 0x07] + 40;
  std::string out = "\x1b[0;" + std::to_string(foreground) + ';' + std::to_string(background);
  if ((attr & 0x80) != 0) out += ";5";
  out += 'm';
  return out;
}

std::string SmallTerminalNote(TerminalSize size) {
  return "This terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
         ": the screen needs at least 80x25.";
}

ScreenTerminal::ScreenTerminal(Sink sink, TerminalCharset charset, TerminalSize size)
    : sink_(std::move(sink)),
      charset_(charset),
      columns_(size.columns > 0 ? size.columns : Screen::kColumns),
      rows_(size.rows > 0 ? size.rows : Screen::kRows) {}

void ScreenTerminal::CellsChanged(const Screen& screen, const Rect& area) {
  used_ = true;
  const int right = std::min(area.right, columns_);
  const int bottom = std::min(area.bottom, rows_);
  if (area.left > right || area.top > bottom) return;
  std::string out = kSaveCursor;
  drawn_bottom_ = std::max(drawn_bottom_, bottom);
  if (area == Rect{1, 1, Screen::kColumns, Screen::kRows} && WholeScreenBlank(screen)) {
    // The whole terminal, so that nothing from before stays beside or below the screen.
    out += AttributeSgr(screen.At(1, 1).attr);
    out += "\x1b[2J";
    out += kRestoreCursor;
    outside_cleared_ = true;
    sink_(out);
    return;
  }
  if (!outside_cleared_ && (columns_ > Screen::kColumns || rows_ > Screen::kRows)) {
    // The first drawing on a larger terminal clears what lies beside and below the screen; the
    // screen's own area keeps what the program wrote there as text.
    out += "\x1b[0m";
    if (columns_ > Screen::kColumns) {
      for (int row = 1; row <= std::min(rows_, Screen::kRows); ++row) {
        AppendPosition(out, Screen::kColumns + 1, row);
        out += "\x1b[K";
      }
    }
    if (rows_ > Screen::kRows) {
      AppendPosition(out, 1, Screen::kRows + 1);
      out += "\x1b[J";
    }
    outside_cleared_ = true;
  }
  for (int row = area.top; row <= bottom; ++row) {
    AppendPosition(out, area.left, row);
    // The first cell of every row sets its colour: the terminal's colour in between is not ours.
    int shown_attr = -1;
    for (int column = area.left; column <= right; ++column) {
      const Screen::Cell& cell = screen.At(column, row);
      if (cell.attr != shown_attr) {
        out += AttributeSgr(cell.attr);
        shown_attr = cell.attr;
      }
      AppendCell(out, cell.ch);
    }
  }
  out += kRestoreCursor;
  sink_(out);
}

void ScreenTerminal::CursorChanged(const Screen& screen) {
  std::string out;
  AppendPosition(out, std::min(screen.cursor_column(), columns_),
                 std::min(screen.cursor_row(), rows_));
  out += screen.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
  sink_(out);
}

void ScreenTerminal::Leave(const std::vector<std::string>& lines) {
  if (!used_) return;
  std::string out = "\x1b[0m";
  // Below what was drawn; when nothing fitted on the terminal, below its last row.
  AppendPosition(out, 1, drawn_bottom_ > 0 ? drawn_bottom_ : rows_);
  out += "\r\n";
  std::vector<std::string> below = lines;
  if (small()) below.push_back(SmallTerminalNote(TerminalSize{columns_, rows_}));
  for (const std::string& line : below) {
    out += cp437::ForTerminal(line, charset_);
    out += "\r\n";
  }
  out += "\x1b[?25h";
  sink_(out);
  used_ = false;
  drawn_bottom_ = 0;
}

void ScreenTerminal::AppendCell(std::string& out, std::uint8_t ch) const {
  if (charset_ == TerminalCharset::kUtf8) {
    cp437::AppendUtf8(out, cp437::CellGlyph(ch));
    return;
  }
  // A cell's character must never reach the terminal as a control code: names from the BBS's
  // files go into the status bars as they are.
  if (ch == 0) {
    out += ' ';
  } else if (ch < 0x20 || ch == 0x7F) {
    out += '?';
  } else if (charset_ == TerminalCharset::kAscii) {
    out += cp437::ToAscii(ch);
  } else {
    out += static_cast<char>(ch);
  }
}

}  // namespace platform
