#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>

#include "platform/telnet_relay.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reading stops while this much waits for the other side, so that a side that does not read
// holds the other back instead of filling memory.
constexpr std::size_t kBacklog = 65536;
constexpr std::size_t kChunk = 4096;

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool TelnetRelay::Start(int fd, TelnetSide& telnet) {
  if (running() || fd < 0) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return false;
  }
  int pair[2];
  int stop[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  const int net = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The child's end takes the connection's number; dup2 leaves it inheritable.
  if (net < 0 || ::dup2(pair[0], fd) < 0) {
    if (net >= 0) ::close(net);
    for (int end : {pair[0], pair[1], stop[0], stop[1]}) ::close(end);
    return false;
  }
  ::close(pair[0]);
  telnet_ = &telnet;
  telnet_->SetInput(TelnetInput::kStream);
  fd_ = fd;
  net_ = net;
  child_end_ = pair[1];
  stop_read_ = stop[0];
  stop_write_ = stop[1];
  // The door's signals are the main thread's business: the relay's thread takes none of them.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread(&TelnetRelay::Run, this);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void TelnetRelay::Stop() {
  if (!running()) return;
  const char stop = 's';
  while (::write(stop_write_, &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  // The connection goes back to its number; the child's end there is closed by it.
  ::dup2(net_, fd_);
  CloseIfOpen(net_);
  CloseIfOpen(child_end_);
  CloseIfOpen(stop_read_);
  CloseIfOpen(stop_write_);
  telnet_->SetInput(TelnetInput::kKeys);
  telnet_ = nullptr;
  fd_ = -1;
}

void TelnetRelay::Run() {
  std::string to_net;    // on its way to the peer, encoded
  std::string to_child;  // data for the child
  std::deque<std::uint8_t> data;
  bool net_open = true;
  bool child_reads = true;   // the child's end still takes data
  bool child_writes = true;  // and may still bring some
  const Clock::time_point hold_until = Clock::now() + std::chrono::milliseconds(kHoldMs);
  char buffer[kChunk];

  auto from_child = [&](const char* bytes, std::size_t n) {
    if (net_open) to_net += telnet_->Encode(std::string_view(bytes, n));
  };
  auto send_net = [&] {
    const ssize_t n = ::send(net_, to_net.data(), to_net.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      to_net.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      net_open = false;  // the peer is gone: what the child says goes nowhere
      to_net.clear();
    }
  };

  for (;;) {
    // The child's first bytes wait for the answers to the offers, so that they are encoded as
    // the peer agreed.
    const bool hold = telnet_->Negotiating() && Clock::now() < hold_until;
    pollfd fds[3] = {{stop_read_, POLLIN, 0}, {net_, 0, 0}, {child_end_, 0, 0}};
    if (net_open) {
      if (to_child.size() < kBacklog) fds[1].events |= POLLIN;
      if (!to_net.empty()) fds[1].events |= POLLOUT;
    } else {
      fds[1].fd = -1;
    }
    if (child_writes && !hold && to_net.size() < kBacklog) fds[2].events |= POLLIN;
    if (child_reads && !to_child.empty()) fds[2].events |= POLLOUT;
    // A child that has gone has nothing more to say, and its hang-up would wake us for ever.
    if (!child_writes && to_child.empty()) fds[2].fd = -1;
    const int ready = ::poll(fds, 3, hold ? MillisecondsUntil(hold_until) : -1);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;

    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::recv(net_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        std::string reply;
        for (ssize_t i = 0; i < n; ++i) {
          telnet_->Receive(static_cast<std::uint8_t>(buffer[i]), data, reply);
        }
        to_net += reply;
        to_child.append(data.begin(), data.end());
        data.clear();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        net_open = false;
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      net_open = false;
    }
    if ((fds[1].revents & POLLOUT) && net_open) send_net();

    if (fds[2].revents & POLLIN) {
      const ssize_t n = ::recv(child_end_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        from_child(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        child_writes = false;
      }
    } else if (fds[2].revents & (POLLHUP | POLLERR)) {
      child_writes = false;
    }
    if ((fds[2].revents & POLLOUT) && child_reads) {
      const ssize_t n =
          ::send(child_end_, to_child.data(), to_child.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        to_child.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        child_reads = false;
        to_child.clear();
      }
    }

    if (!net_open && child_reads && to_child.empty()) {
      // The caller has gone: the child reads the end of its line, as a lost carrier.
      ::shutdown(child_end_, SHUT_WR);
      child_reads = false;
    }

    if (fds[0].revents & POLLIN) break;
  }

  // Everything the child sent before it ended goes out, as a UART's buffer empties.
  for (;;) {
    const ssize_t n = ::recv(child_end_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      from_child(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(kFlushMs);
  while (net_open && !to_net.empty()) {
    pollfd out{net_, POLLOUT, 0};
    const int ready = ::poll(&out, 1, MillisecondsUntil(give_up));
    if (ready == 0) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (out.revents & (POLLHUP | POLLERR)) break;
    send_net();
  }
}

}  // namespace platform
