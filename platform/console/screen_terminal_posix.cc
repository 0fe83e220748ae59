/*
 * Joins the mirror to a POSIX descriptor: for a terminal it asks the window size once and gives
 * the mirror a sink that writes to the captured descriptor number, which must stay open as long as
 * the mirror draws.
 */
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/console/screen_terminal.h"
#include "platform/process/environment.h"

namespace platform {
namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Interrupted by a signal before any byte went out, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::unique_ptr<ScreenTerminal> OpenScreenMirror(int handle) {
  if (::isatty(handle) != 1) return nullptr;
  TerminalSize size;
  winsize ws{};
  if (::ioctl(handle, TIOCGWINSZ, &ws) == 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return std::make_unique<ScreenTerminal>(
      [handle](std::string_view bytes) { WriteAll(handle, bytes); }, LocaleCharset(), size);
}

std::unique_ptr<ScreenTerminal> OpenStandardScreenMirror() {
  return OpenScreenMirror(STDOUT_FILENO);
}

}  // namespace platform
