/*
 * Sends console output to a file descriptor, as raw bytes or, on a terminal with a UTF-8 locale,
 * translated from code page 437. The choice is made once, at construction, so later locale changes
 * do not affect an open console. Both forms end in one loop that writes until nothing is left or
 * the descriptor fails.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/environment.h"

namespace platform {
namespace {

bool HandleOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

class HandleConsole final : public Console {
 public:
  explicit HandleConsole(int fd) : fd_(fd), unicode_(::isatty(fd) && LocaleIsUtf8()) {}

  void Write(std::string_view bytes) override {
    if (!open_) return;
    if (unicode_) {
      std::string shown = cp437::Cp437ToUtf8(bytes);
      WriteAll(shown);
    } else {
      WriteAll(bytes);
    }
  }
  // The descriptor stays open for the process: the channel only stops writing to it.
  void Close() override { open_ = false; }

 private:
  void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // An error drops the remaining bytes without telling the caller.
      if (n <= 0) return;
      // A write may be partial: if 3 of 10 bytes went out, the next round sends the other 7.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_;
  bool unicode_;
  bool open_ = true;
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
