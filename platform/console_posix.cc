#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

class StandardConsole final : public Console {
 public:
  void Write(std::string_view bytes) override {
    while (open_ && !bytes.empty()) {
      ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Standard output stays open for the process: the channel only stops writing to it.
  void Close() override { open_ = false; }

 private:
  bool open_ = true;
};

bool HandleOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

bool StandardHandlesOpen() { return HandleOpen(STDIN_FILENO) && HandleOpen(STDOUT_FILENO); }

std::unique_ptr<Console> OpenStandardConsole() { return std::make_unique<StandardConsole>(); }

std::uint8_t AttributeAtCursor() { return 0x07; }

}  // namespace platform
