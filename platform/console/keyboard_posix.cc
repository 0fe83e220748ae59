#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console/internal/key_decoder.h"
#include "platform/console/keyboard.h"
#include "platform/internal/idle_wait.h"

namespace platform {
namespace {

// How long the rest of an escape sequence may take to arrive before the Esc counts alone.
constexpr int kEscapeWaitMs = 25;

class HandleKeyboard final : public Keyboard {
 public:
  explicit HandleKeyboard(int fd) : fd_(fd) {}

  bool KeyPressed() override {
    Fill(0);
    return decoder_.HasKey();
  }

  std::uint8_t ReadKey() override {
    while (!decoder_.HasKey()) {
      if (ended_) return 27;
      Fill(-1);
    }
    return decoder_.TakeKey();
  }

  int WaitDescriptor() const { return ended_ ? -1 : fd_; }
  bool HoldsKeys() const { return decoder_.HasKey() || decoder_.Unfinished(); }

 private:
  bool Readable(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      int n = ::poll(&p, 1, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      return n > 0;
    }
  }

  void ReadSome() {
    char buf[64];
    ssize_t n;
    do {
      n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      ended_ = true;  // end of file, or a terminal that has been hung up
    }
  }

  // Reads what has arrived (waiting up to `timeout_ms` for it, -1 = as long as it takes) and
  // settles an escape sequence that has begun.
  void Fill(int timeout_ms) {
    if (ended_ || !Readable(timeout_ms)) return;
    ReadSome();
    while (decoder_.Unfinished() && !ended_ && Readable(kEscapeWaitMs)) ReadSome();
    if (decoder_.Unfinished()) decoder_.Flush();
  }

  int fd_;
  bool ended_ = false;
  KeyDecoder decoder_;
};

// The terminal of standard input: its mode before raw mode, and whether raw mode is on.
termios g_saved_mode;
bool g_have_saved_mode = false;
volatile sig_atomic_t g_raw_on = 0;
HandleKeyboard* g_host_keyboard = nullptr;

extern "C" void RestoreAtExit() {
  RestoreTerminal();
}

void EnterRawMode() {
  if (!g_have_saved_mode || g_raw_on) return;
  termios raw = g_saved_mode;
  // No echo, no line editing, no signals from keys (Ctrl-C is a key), 8-bit input, and output
  // bytes unchanged: the door writes its own line ends.
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw_on = 1;
}

void StartHostTerminal() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
  g_have_saved_mode = true;
  // Signals are the programs' own: the door turns them into its normal end, which passes
  // here; the installer's guard gives the mode back before a signal ends it.
  std::atexit(&RestoreAtExit);
  EnterRawMode();
}

}  // namespace

Keyboard& HostKeyboard() {
  static HandleKeyboard* keyboard = [] {
    StartHostTerminal();
    g_host_keyboard = new HandleKeyboard(STDIN_FILENO);  // lives as long as the process
    return g_host_keyboard;
  }();
  return *keyboard;
}

std::unique_ptr<Keyboard> OpenKeyboardOnHandle(int handle) {
  return std::make_unique<HandleKeyboard>(handle);
}

void RestoreTerminal() {
  if (!g_raw_on) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
  g_raw_on = 0;
}

void ResumeRawMode() {
  EnterRawMode();
}

namespace internal {

int KeyboardWaitDescriptor() {
  return g_host_keyboard ? g_host_keyboard->WaitDescriptor() : -1;
}

bool KeyboardHoldsKeys() {
  return g_host_keyboard && g_host_keyboard->HoldsKeys();
}

}  // namespace internal
}  // namespace platform
