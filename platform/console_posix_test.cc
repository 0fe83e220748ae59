// The local console: bytes unchanged on pipes and files, code page 437 shown as Unicode on a
// UTF-8 terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/console.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

// Collects output until 100 ms pass without any. Waiting for end of file would block, because the
// test still holds the write end open.
std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

struct ConsoleRow {
  bool terminal;
  std::optional<std::string> lc_all, lang;
  bool unicode;
};

TEST(StandardConsole, ShowsUnicodeOnlyOnAUtf8Terminal) {
  const ConsoleRow rows[] = {
      {true, std::nullopt, "en_US.UTF-8", true},
      {true, std::nullopt, "C.utf8", true},
      {true, "C", "en_US.UTF-8", false},  // LC_ALL decides first
      {true, std::nullopt, "C", false},
      {true, std::nullopt, std::nullopt, false},
      {false, std::nullopt, "en_US.UTF-8", false},  // a pipe gets the bytes as they are
  };
  for (const ConsoleRow& row : rows) {
    SCOPED_TRACE(std::string(row.terminal ? "terminal" : "pipe") + " LC_ALL=" +
                 row.lc_all.value_or("(unset)") + " LANG=" + row.lang.value_or("(unset)"));
    ScopedEnv lc_all("LC_ALL", row.lc_all);
    // LC_CTYPE ranks between LC_ALL and LANG, so a value inherited from the test run's environment
    // could override the row's LANG.
    ScopedEnv lc_ctype("LC_CTYPE", std::nullopt);
    ScopedEnv lang("LANG", row.lang);
    int read_fd, write_fd;
    if (row.terminal) {
      // The pseudoterminal's master side is read by the test; the console writes to the slave,
      // which isatty accepts as a terminal. O_NOCTTY keeps it from becoming the process's
      // controlling terminal.
      read_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
      ::grantpt(read_fd);
      ::unlockpt(read_fd);
      write_fd = ::open(::ptsname(read_fd), O_RDWR | O_NOCTTY);
      // Raw mode stops the terminal from rewriting output, such as turning \n into \r\n, which
      // would spoil the exact comparison below.
      termios mode{};
      ::tcgetattr(write_fd, &mode);
      ::cfmakeraw(&mode);
      ::tcsetattr(write_fd, TCSANOW, &mode);
    } else {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      read_fd = fds[0];
      write_fd = fds[1];
    }
    auto console = OpenConsoleOnHandle(write_fd);
    console->Write("\x1b[2J\xC9\xCD\xBB\n\r");
    // Bytes C9, CD and BB become three box characters when translated; the escape sequence and
    // line ends, all below 128, are the same either way.
    EXPECT_EQ(ReadAll(read_fd), row.unicode ? "\x1b[2J╔═╗\n\r" : "\x1b[2J\xC9\xCD\xBB\n\r");
    ::close(write_fd);
    ::close(read_fd);
  }
}

}  // namespace
}  // namespace platform
