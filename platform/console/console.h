// The local console: DOS standard input and output as the door's text channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// A text channel on the local console. Bytes are written unchanged, ANSI sequences included.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `bytes` in one piece; errors are ignored, as the door ignores them.
  virtual void Write(std::string_view bytes) = 0;
  // Closes the channel; later writes go nowhere.
  virtual void Close() = 0;
};

// True when the standard handles 0 and 1 are open, so that the console channels can be had.
bool StandardHandlesOpen();

// The console channel on standard output. Pipes and files get the bytes unchanged. A terminal
// gets the code-page-437 characters above 127 as its locale's code set shows them (Unicode on
// UTF-8, a readable ASCII form on an 8-bit code page or ASCII; see LocaleCharset), and the
// cursor home after ESC[2J, as ANSI.SYS homes it.
std::unique_ptr<Console> OpenStandardConsole();
// The same channel on host descriptor `handle` (which stays open when the channel closes).
std::unique_ptr<Console> OpenConsoleOnHandle(int handle);

// The text attribute of the character cell under the cursor when the program started; 7 (light
// grey on black) where the terminal cannot be asked.
std::uint8_t AttributeAtCursor();

}  // namespace platform
