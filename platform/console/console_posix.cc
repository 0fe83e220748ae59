#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/console/console.h"
#include "platform/process/environment.h"
#include "platform/text/cp437.h"

namespace platform {
namespace {

bool HandleOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// ANSI.SYS clears the screen and homes the cursor at ESC[2J; terminals only clear.
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";

class HandleConsole final : public Console {
 public:
  explicit HandleConsole(int fd)
      : fd_(fd), terminal_(::isatty(fd) == 1), charset_(TerminalCharset::kCp437) {
    if (terminal_) charset_ = LocaleCharset();
  }

  void Write(std::string_view bytes) override {
    if (!open_) return;
    if (!terminal_) {
      WriteAll(bytes);
      return;
    }
    WriteAll(cp437::ForTerminal(HomeAfterClear(bytes), charset_));
  }
  // The descriptor stays open for the process: the channel only stops writing to it.
  void Close() override { open_ = false; }

 private:
  // `bytes` with the cursor sent home after every ESC[2J that ends in them, also one begun by
  // the previous write.
  std::string HomeAfterClear(std::string_view bytes) {
    const std::string seen = tail_ + std::string(bytes);
    std::string out;
    std::size_t copied = 0;  // of `bytes`
    for (std::size_t at = seen.find(kClearScreen); at != std::string::npos;
         at = seen.find(kClearScreen, at + 1)) {
      const std::size_t end = at + kClearScreen.size() - tail_.size();  // within `bytes`
      out.append(bytes.substr(copied, end - copied));
      out.append(kHome);
      copied = end;
    }
    out.append(bytes.substr(copied));
    tail_ = seen.substr(seen.size() - std::min(seen.size(), kClearScreen.size() - 1));
    return out;
  }

  void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_;
  bool terminal_;
  TerminalCharset charset_;
  bool open_ = true;
  std::string tail_;  // the last bytes written, where an ESC[2J may have begun
};

}  // namespace

bool StandardHandlesOpen() {
  return HandleOpen(STDIN_FILENO) && HandleOpen(STDOUT_FILENO);
}

std::unique_ptr<Console> OpenStandardConsole() {
  return OpenConsoleOnHandle(STDOUT_FILENO);
}

std::unique_ptr<Console> OpenConsoleOnHandle(int handle) {
  return std::make_unique<HandleConsole>(handle);
}

std::uint8_t AttributeAtCursor() {
  return 0x07;
}

}  // namespace platform
