// The host keyboard: keys read from a real pty, and the terminal mode given back on every way
// out of the program, signals included (tested in child processes whose standard input is a
// pty).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "installer/installer_host.h"
#include "platform/console/keyboard.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

// A pty pair: the test types at the master, the keyboard reads the slave.
class Pty {
 public:
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  void MakeRaw() {
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the typed bytes never reached the slave";
  }
  termios Mode() const {
    termios mode{};
    ::tcgetattr(slave, &mode);
    return mode;
  }
  int master = -1;
  int slave = -1;
};

TEST(HandleKeyboard, CursorKeyArrivesAsZeroAndScanCode) {
  Pty pty;
  pty.MakeRaw();
  auto keyboard = OpenKeyboardOnHandle(pty.slave);
  EXPECT_FALSE(keyboard->KeyPressed());
  pty.Type("\x1b[D");
  ASSERT_TRUE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(), 0);
  EXPECT_EQ(keyboard->ReadKey(), 0x4B);
  EXPECT_FALSE(keyboard->KeyPressed());
}

TEST(HandleKeyboard, EscapeAloneIs27AndTheNextKeyStaysItself) {
  Pty pty;
  pty.MakeRaw();
  auto keyboard = OpenKeyboardOnHandle(pty.slave);
  pty.Type("\x1b");
  ASSERT_TRUE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(), 27);
  pty.Type("A");
  ASSERT_TRUE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(), 'A') << "an A typed after a lone Esc is no cursor key";
}

TEST(HandleKeyboard, EndOfInputAnswersEscape) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto keyboard = OpenKeyboardOnHandle(fds[0]);
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  ::close(fds[1]);
  EXPECT_EQ(keyboard->ReadKey(), 'a');
  EXPECT_EQ(keyboard->ReadKey(), 'b');
  EXPECT_FALSE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(), 27);
  ::close(fds[0]);
}

// ---------------------------------------------------------------------------------------------
// Ways out of the program. The child takes the pty as standard input, starts the host keyboard,
// reports through a pipe whether raw mode is on, and then leaves the way the row says. Signals
// take the programs' own ways: the door notes them and ends normally, the installer's guard
// lets them end the program.

enum class WayOut { kExit, kDoorSignal, kInstallerSignal };

struct WayOutRow {
  WayOut way;
  const char* name;
  int signal;     // sent to the child; 0: none
  int exit_code;  // -1: the signal must end the child
};

void PrintTo(const WayOutRow& row, std::ostream* os) {
  *os << "leaving by " << row.name << " restores the terminal";
}

bool Cooked(const termios& mode) {
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
}

class KeyboardWayOut : public ::testing::TestWithParam<WayOutRow> {};

TEST_P(KeyboardWayOut, GivesTheTerminalBack) {
  const WayOutRow& row = GetParam();
  Pty pty;
  ASSERT_TRUE(Cooked(pty.Mode()));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pty.slave, STDIN_FILENO);
    if (row.way == WayOut::kDoorSignal) InstallDoorSignals();
    HostKeyboard();
    if (row.way == WayOut::kInstallerSignal) installer::GuardTerminalOnSignals();
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    const char raw = Cooked(mode) ? 'c' : 'r';
    (void)!::write(ready[1], &raw, 1);
    switch (row.way) {
      case WayOut::kExit:
        std::exit(row.exit_code);
      case WayOut::kDoorSignal:
        while (!HangupSignalled() && !StopSignalled()) ::usleep(1000);
        std::exit(row.exit_code);  // the door's run goes on to its normal end
      case WayOut::kInstallerSignal:
        for (;;) ::pause();
    }
  }
  ::close(ready[1]);
  char raw = 0;
  ASSERT_EQ(::read(ready[0], &raw, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(raw, 'r') << "the child's terminal was not in raw mode";
  if (row.signal != 0) ::kill(child, row.signal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (row.exit_code < 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal must still end the program";
    EXPECT_EQ(WTERMSIG(status), row.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), row.exit_code);
  }
  EXPECT_TRUE(Cooked(pty.Mode()));
}

INSTANTIATE_TEST_SUITE_P(
    AllWays, KeyboardWayOut,
    ::testing::Values(WayOutRow{WayOut::kExit, "normal end", 0, 0},
                      WayOutRow{WayOut::kExit, "fatal end", 0, 16},
                      WayOutRow{WayOut::kExit, "exit code 1", 0, 1},
                      WayOutRow{WayOut::kDoorSignal, "the door's SIGHUP", SIGHUP, 0},
                      WayOutRow{WayOut::kDoorSignal, "the door's SIGTERM", SIGTERM, 0},
                      WayOutRow{WayOut::kDoorSignal, "the door's SIGINT", SIGINT, 0},
                      WayOutRow{WayOut::kInstallerSignal, "the installer's SIGHUP", SIGHUP, -1},
                      WayOutRow{WayOut::kInstallerSignal, "the installer's SIGTERM", SIGTERM, -1},
                      WayOutRow{WayOut::kInstallerSignal, "the installer's SIGINT", SIGINT, -1}));

TEST(HostKeyboard, RawModeCanBeLeftForAChildAndTakenAgain) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pty.slave, STDIN_FILENO);
    HostKeyboard();
    termios mode{};
    int result = 0;
    RestoreTerminal();
    ::tcgetattr(STDIN_FILENO, &mode);
    if (!Cooked(mode)) result |= 1;
    ResumeRawMode();
    ::tcgetattr(STDIN_FILENO, &mode);
    if (Cooked(mode) || (mode.c_oflag & OPOST)) result |= 2;
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not restored, 2: raw mode not resumed";
}

}  // namespace
}  // namespace platform
