// The local console: bytes unchanged on pipes and files; on a terminal code page 437 as its
// locale's code set shows it, and ESC[2J homing the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/console/console.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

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
  std::string shown;
};

// The bytes that a terminal opened here gets, and the end they are read from.
struct Line {
  explicit Line(bool terminal) {
    if (terminal) {
      read_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
      ::grantpt(read_fd);
      ::unlockpt(read_fd);
      write_fd = ::open(::ptsname(read_fd), O_RDWR | O_NOCTTY);
      termios mode{};
      ::tcgetattr(write_fd, &mode);
      ::cfmakeraw(&mode);
      ::tcsetattr(write_fd, TCSANOW, &mode);
    } else {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~Line() {
    ::close(write_fd);
    ::close(read_fd);
  }
  int read_fd = -1;
  int write_fd = -1;
};

TEST(StandardConsole, ATerminalGetsItsLocalesCodeSetAndTheCursorHomeAfterAClear) {
  const std::string unicode = "\x1b[2J\x1b[H╔═╗\xE2\x96\x91\n\r";
  const std::string ascii = "\x1b[2J\x1b[H+=+.\n\r";
  const ConsoleRow rows[] = {
      {true, std::nullopt, "C.UTF-8", unicode},
      {true, std::nullopt, "C.utf8", unicode},
      {true, "C", "C.UTF-8", ascii},  // LC_ALL decides first
      {true, std::nullopt, "C", ascii},
      {true, std::nullopt, std::nullopt, ascii},
      {true, std::nullopt, "xx_NO.UTF-8", ascii},  // a locale that is not there is C
      {false, std::nullopt, "C.UTF-8", "\x1b[2J\xC9\xCD\xBB\xB0\n\r"},  // a pipe: as they are
  };
  for (const ConsoleRow& row : rows) {
    SCOPED_TRACE(std::string(row.terminal ? "terminal" : "pipe") + " LC_ALL=" +
                 row.lc_all.value_or("(unset)") + " LANG=" + row.lang.value_or("(unset)"));
    ScopedEnv lc_all("LC_ALL", row.lc_all);
    ScopedEnv lc_ctype("LC_CTYPE", std::nullopt);
    ScopedEnv lang("LANG", row.lang);
    Line line(row.terminal);
    auto console = OpenConsoleOnHandle(line.write_fd);
    console->Write("\x1b[2J\xC9\xCD\xBB\xB0\n\r");
    EXPECT_EQ(ReadAll(line.read_fd), row.shown);
  }
}

TEST(StandardConsole, AClearSplitAcrossWritesStillHomesTheCursor) {
  ScopedEnv lc_all("LC_ALL", "C");
  Line line(true);
  auto console = OpenConsoleOnHandle(line.write_fd);
  for (const char* piece : {"a\x1b", "[2", "J", "b\x1b[2J", "\x1b[2Jc"}) console->Write(piece);
  EXPECT_EQ(ReadAll(line.read_fd), "a\x1b[2J\x1b[Hb\x1b[2J\x1b[H\x1b[2J\x1b[Hc");
}

}  // namespace
}  // namespace platform
