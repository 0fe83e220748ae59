// The screen mirror: draws every change of the direct-screen model on a terminal, with cursor
// addressing and SGR colours, so that the sysop sees the status bars, the local-mode screen and
// the installer's boxes. The model stays free of I/O; the mirror is its observer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

// How the terminal shows characters above 127.
enum class TerminalCharset {
  kUtf8,       // code page 437 glyphs as Unicode (also the pictures of the codes 1 to 31)
  kPlainBytes  // bytes 160 to 255 as they are; control codes (0-31, 127-159) as '?', 0 a blank
};

// The SGR sequence for PC text attribute `attr`: reset, foreground (bright colours as 90-97),
// background, and 5 for the blink bit. 0x1F gives ESC "[0;97;44m".
std::string AttributeSgr(std::uint8_t attr);

class ScreenTerminal final : public ScreenObserver {
 public:
  // Receives the bytes for the terminal, one call per change.
  using Sink = std::function<void(std::string_view bytes)>;

  ScreenTerminal(Sink sink, TerminalCharset charset);

  // Draws the cells of `area` from the model: the terminal's cursor position and colours are
  // saved first (ESC 7) and put back afterwards (ESC 8), so text that goes on being written to
  // the terminal continues where it was.
  void CellsChanged(const Screen& screen, const Rect& area) override;
  // Moves the terminal's cursor to the model's cursor and shows or hides it.
  void CursorChanged(const Screen& screen) override;

 private:
  void AppendCell(std::string& out, std::uint8_t ch) const;

  Sink sink_;
  TerminalCharset charset_;
};

// A mirror writing to host descriptor `handle` when it is a terminal, nothing otherwise. Its
// charset is UTF-8 when the locale says UTF-8 (LC_ALL, else LC_CTYPE, else LANG). Write errors
// are ignored; the descriptor stays the caller's.
std::unique_ptr<ScreenTerminal> OpenScreenMirror(int handle);
// The same on standard output.
std::unique_ptr<ScreenTerminal> OpenStandardScreenMirror();

}  // namespace platform
