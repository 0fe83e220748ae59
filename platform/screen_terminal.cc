#include "platform/screen_terminal.h"

#include <string>
#include <utility>

#include "platform/cp437.h"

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

}  // namespace

std::string AttributeSgr(std::uint8_t attr) {
  const int foreground = kAnsiColour[attr & 0x07] + ((attr & 0x08) != 0 ? 90 : 30);
  const int background = kAnsiColour[(attr >> 4) & 0x07] + 40;
  std::string out = "\x1b[0;" + std::to_string(foreground) + ';' + std::to_string(background);
  if ((attr & 0x80) != 0) out += ";5";
  out += 'm';
  return out;
}

ScreenTerminal::ScreenTerminal(Sink sink, TerminalCharset charset)
    : sink_(std::move(sink)), charset_(charset) {}

void ScreenTerminal::CellsChanged(const Screen& screen, const Rect& area) {
  std::string out = kSaveCursor;
  for (int row = area.top; row <= area.bottom; ++row) {
    AppendPosition(out, area.left, row);
    // The first cell of every row sets its colour: the terminal's colour in between is not ours.
    int shown_attr = -1;
    for (int column = area.left; column <= area.right; ++column) {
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
  AppendPosition(out, screen.cursor_column(), screen.cursor_row());
  out += screen.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
  sink_(out);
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
  } else if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
    out += '?';
  } else {
    out += static_cast<char>(ch);
  }
}

}  // namespace platform
