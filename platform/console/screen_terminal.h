// The screen mirror: draws every change of the direct-screen model on a terminal, with cursor
// addressing and SGR colours, so that the sysop sees the status bars, the local-mode screen and
// the installer's boxes. The model stays free of I/O; the mirror is its observer.
//
// The model's 80x25 cells are drawn at the terminal's top left. A larger terminal is cleared
// whole when the model is, so nothing from before stays beside or below the screen; on a
// smaller one what does not fit is left out, and the mirror says so when it is left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen.h"
#include "platform/text/cp437.h"

namespace platform {

// The size of a terminal in character cells; 0 where the host cannot tell, taken as 80x25.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The SGR sequence for PC text attribute `attr`: reset, foreground (bright colours as 90-97),
// background, and 5 for the blink bit. 0x1F gives ESC "[0;97;44m".
std::string AttributeSgr(std::uint8_t attr);

// The note that a terminal of `size` is too small for the 80x25 screen.
std::string SmallTerminalNote(TerminalSize size);

class ScreenTerminal final : public ScreenObserver {
 public:
  // Receives the bytes for the terminal, one call per change.
  using Sink = std::function<void(std::string_view bytes)>;

  ScreenTerminal(Sink sink, TerminalCharset charset, TerminalSize size = {});

  // Draws the cells of `area` from the model: the terminal's cursor position and colours are
  // saved first (ESC 7) and put back afterwards (ESC 8), so text that goes on being written to
  // the terminal continues where it was. Cells beyond the terminal's size are not drawn. A
  // change that blanks the whole model in one attribute clears the whole terminal in it; before
  // anything else is drawn on a larger terminal, what lies beside and below the screen is
  // cleared.
  void CellsChanged(const Screen& screen, const Rect& area) override;
  // Moves the terminal's cursor to the model's cursor (within the terminal) and shows or hides
  // it.
  void CursorChanged(const Screen& screen) override;

  // The program is done with the terminal: colours reset, the cursor shown, on the line below
  // the lowest row drawn, and `lines` written there, one a line; on a terminal smaller than
  // 80x25 the note that the screen needs 80x25 follows. Nothing when no cell ever changed.
  void Leave(const std::vector<std::string>& lines);

  // True when the terminal cannot show the whole 80x25 screen.
  bool small() const { return columns_ < Screen::kColumns || rows_ < Screen::kRows; }

 private:
  void AppendCell(std::string& out, std::uint8_t ch) const;

  Sink sink_;
  TerminalCharset charset_;
  int columns_;  // the terminal's size, unknown taken as 80x25
  int rows_;
  bool used_ = false;             // the model has changed cells since the start (or the last Leave)
  bool outside_cleared_ = false;  // nothing from before is left beside or below the screen
  int drawn_bottom_ = 0;          // the lowest terminal row drawn on, 0 for none
};

// A mirror writing to host descriptor `handle` when it is a terminal, nothing otherwise, for the
// terminal's size and the locale's code set (LocaleCharset). Write errors are ignored; the
// descriptor stays the caller's.
std::unique_ptr<ScreenTerminal> OpenScreenMirror(int handle);
// The same on standard output.
std::unique_ptr<ScreenTerminal> OpenStandardScreenMirror();

}  // namespace platform
