#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "uldzm/transfer_line.h"

namespace uldzm {
namespace {

using platform::DosError;
using platform::Status;
using platform::StatusFromErrno;

// A whole write to a socket, retried after EINTR; false when the peer has gone.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when `fd` is a network connection (not the door's socket pair).
bool IsNetworkSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

}  // namespace

TransferLine::~TransferLine() {
  relay_.Stop();
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Status TransferLine::Open(int port) {
  const std::string variable = "ULD_FOSSIL_" + std::to_string(port);
  const char* value = port >= 0 ? std::getenv(variable.c_str()) : nullptr;
  std::string text = value != nullptr ? value : "/dev/ttyS" + std::to_string(port);
  endpoint_ = text;
  const bool telnet = text.starts_with("telnet:");
  if (telnet) text.erase(0, 7);

  if (text.starts_with("fd:")) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str() + 3, &end, 10);
    if (end == text.c_str() + 3 || *end != '\0' || number < 0 ||
        ::fcntl(static_cast<int>(number), F_GETFD) == -1) {
      return Status(DosError::kGeneralFailure, endpoint_ + ": no such descriptor");
    }
    fd_ = static_cast<int>(number);
    if (telnet && IsNetworkSocket(fd_)) {
      // Nobody relays this connection: speak telnet here, as the door does for its child.
      if (!WriteAll(fd_, telnet_.Offer()) || !relay_.Start(fd_, telnet_)) {
        return Status(DosError::kGeneralFailure, endpoint_ + ": the telnet relay cannot start");
      }
      endpoint_ += " (relayed)";
    }
    return Status::Ok();
  }

  const int fd = ::open(text.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno, text);
  termios mode{};
  if (::tcgetattr(fd, &mode) == 0) {
    // Raw 8-bit, and closing the line later must not hang up the caller.
    ::cfmakeraw(&mode);
    mode.c_cflag &= ~HUPCL;
    mode.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &mode);
  }
  fd_ = fd;
  owned_ = true;
  return Status::Ok();
}

}  // namespace uldzm
