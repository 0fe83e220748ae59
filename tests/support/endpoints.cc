/*
 * Plays the caller's side of a line over real host descriptors. The base class sends, receives and
 * hangs up on fd_, while each derived class opens the pair of ends and puts the door's name in
 * endpoint_. Send finishes with WaitArrived, which PtyLine overrides because a pty delivers late.
 * A host call that fails during set-up or sending aborts the process. Separate helpers change an
 * environment variable for a scope and measure CPU time.
 */
#include "tests/support/endpoints.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace testing_support {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "test fixture failed: %s (errno %d)\n", what.c_str(), errno);
  std::abort();
}

// How long Received waits for more bytes before it takes the door to be done.
constexpr int kQuietMs = 100;

// Termios speed codes and the bits per second they stand for.
struct SpeedCode {
  speed_t code;
  long bps;
};

// A speed outside this table reads as 0 in SlaveSpeed and aborts in SetSlaveSpeed.
constexpr SpeedCode kSpeeds[] = {
    {B300, 300},     {B600, 600},       {B1200, 1200},     {B2400, 2400},
    {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

}  // namespace

CallerEnd::~CallerEnd() {
  HangUp();
}

void CallerEnd::Send(std::string_view bytes) {
  // Kept because the loop uses up the view. A write may take only a part: if 300 of 1000 bytes go
  // out, the next round sends the other 700.
  const std::size_t size = bytes.size();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write to the door's line");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  WaitArrived(size);
}

std::string CallerEnd::Received() {
  std::string out;
  char buf[512];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // Each chunk that arrives starts a new wait, so a silence of kQuietMs ends the collection, and
    // a door that writes with shorter gaps is read on.
    if (::poll(&p, 1, kQuietMs) <= 0) return out;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;  // the door's end is closed (EIO on a pty master)
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void CallerEnd::HangUp() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless, such as the base destructor's after PtyLine's own. Closing the
  // old number again could hit a descriptor opened since.
  fd_ = -1;
}

SocketPairLine::SocketPairLine(bool telnet) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) Fail("socketpair");
  // Only the caller's end is marked close-on-exec. A child holding a copy of it would keep the
  // line up after HangUp.
  fd_ = sv[0];
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  door_fd_ = sv[1];
  endpoint_ = (telnet ? "telnet:fd:" : "fd:") + std::to_string(door_fd_);
}

SocketPairLine::~SocketPairLine() {
  if (door_fd_ >= 0) ::close(door_fd_);
}

bool SocketPairLine::DoorEndInheritable() const {
  int flags = ::fcntl(door_fd_, F_GETFD);
  return flags != -1 && !(flags & FD_CLOEXEC);
}

void SocketPairLine::FillTowardsCaller() {
  // Each send waits for nothing, without changing the descriptor the door inherits.
  const std::string block(4096, 'F');
  // Once a whole block is refused, single bytes use up whatever room is left, so that even a
  // one-byte write would wait.
  while (::send(door_fd_, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  for (char byte = 'F'; ::send(door_fd_, &byte, 1, MSG_DONTWAIT) == 1;) {
  }
}

PtyLine::PtyLine() {
  // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) Fail("posix_openpt");
  const char* name = ::ptsname(fd_);
  if (name == nullptr) Fail("ptsname");
  endpoint_ = name;
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. While this descriptor is
  // open, the door closing its own does not hang up the slave side.
  watch_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (watch_fd_ < 0) Fail("open " + endpoint_);
}

PtyLine::~PtyLine() {
  HangUp();
  if (watch_fd_ >= 0) ::close(watch_fd_);
}

void PtyLine::WaitArrived(std::size_t bytes) {
  // Bytes written to the master reach the slave's input queue a moment later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int queued = 0;
  // Counts everything queued, including earlier unread bytes. If the door reads meanwhile, the
  // count may never be reached, and the wait then ends quietly at the deadline.
  while (::ioctl(watch_fd_, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) < bytes &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
}

long PtyLine::SlaveSpeed() const {
  termios mode{};
  if (::tcgetattr(watch_fd_, &mode) != 0) return 0;
  for (const SpeedCode& s : kSpeeds) {
    if (s.code == ::cfgetospeed(&mode)) return s.bps;
  }
  return 0;
}

void PtyLine::SetSlaveSpeed(long bps) {
  termios mode{};
  if (::tcgetattr(watch_fd_, &mode) != 0) Fail("tcgetattr " + endpoint_);
  for (const SpeedCode& s : kSpeeds) {
    if (s.bps != bps) continue;
    ::cfsetospeed(&mode, s.code);
    ::cfsetispeed(&mode, s.code);
    // TCSANOW applies the speed at once, without waiting for pending output.
    if (::tcsetattr(watch_fd_, TCSANOW, &mode) != 0) Fail("tcsetattr " + endpoint_);
    return;
  }
  Fail("no termios code for " + std::to_string(bps) + " bps");
}

bool PtyLine::SlaveHangsUpOnClose() const {
  termios mode{};
  return ::tcgetattr(watch_fd_, &mode) == 0 && (mode.c_cflag & HUPCL);
}

bool PtyLine::SlaveRaw() const {
  termios mode{};
  // Raw here means no line editing, echo, signal keys or output processing; other mode bits are
  // not looked at. A failed query counts as not raw.
  return ::tcgetattr(watch_fd_, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO | ISIG)) &&
         !(mode.c_oflag & OPOST);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate the pointer from getenv. A variable set
  // to an empty text is saved as set, so it comes back empty and not unset.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// Objects for the same variable must be destroyed in reverse order, as nested scopes do, or an
// inner value comes back last.
ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// Child processes are not included. A test takes the difference of two calls.
double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace testing_support
