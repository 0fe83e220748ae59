#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/line/telnet_relay.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reading stops while this much waits for the other side, so that a side that does not read
// holds the other back instead of filling memory.
constexpr std::size_t kBacklog = 256 * 1024;
// One read: a transfer moves in blocks this large when the other side keeps up.
constexpr std::size_t kChunk = 256 * 1024;
// While one side still has this much to take, what the other side brings is left to gather for
// up to kGatherMs: one read then takes what many small writes of a transfer program brought,
// instead of a wake-up for each.
constexpr int kPlenty = 128 * 1024;
constexpr int kGatherMs = 2;
// A read that brought this much is a transfer's data, not a key or an answer: that side then
// rests for kRest before it is read again, so that a program writing in small pieces (sz: a KiB
// at a time) costs a wake-up every half millisecond at most instead of one for each piece.
// Longer would hold the writer back: a local socket takes writes of a KiB only about 90 at a
// time, under a millisecond of a fast line.
constexpr ssize_t kStreaming = 1024;
constexpr auto kRest = std::chrono::microseconds(500);

// Bytes on their way to one side: sent from the front, appended at the back, the front taken
// off only when all was sent (no moving of what is left after every partial send).
struct Outgoing {
  std::string bytes;
  std::size_t sent = 0;
  bool empty() const { return sent == bytes.size(); }
  std::size_t size() const { return bytes.size() - sent; }
  std::string& Tail() {
    if (empty()) Clear();
    return bytes;
  }
  void Clear() {
    bytes.clear();
    sent = 0;
  }
  // Sends what it can without waiting; false when the other side is gone.
  bool SendTo(int fd) {
    const ssize_t n = ::send(fd, bytes.data() + sent, size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      if (empty()) Clear();
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    }
    return true;
  }
};

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Bytes sent on socket `fd` that its reader has not taken yet; 0 when that cannot be told.
int Queued(int fd) {
  int count = 0;
  return ::ioctl(fd, SIOCOUTQ, &count) == 0 ? count : 0;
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
  Outgoing to_net;    // on its way to the peer, encoded
  Outgoing to_child;  // data for the child
  bool net_open = true;
  bool child_reads = true;   // the child's end still takes data
  bool child_writes = true;  // and may still bring some
  const Clock::time_point hold_until = Clock::now() + std::chrono::milliseconds(kHoldMs);
  std::string buffer(kChunk, '\0');

  auto from_child = [&](const char* bytes, std::size_t n) {
    if (net_open) telnet_->EncodeTo(std::string_view(bytes, n), to_net.Tail());
  };
  // Whether a side was sent to since its queue was last looked at.
  bool sent_net = false;
  bool sent_child = false;
  auto send_net = [&] {
    if (!to_net.SendTo(net_)) {
      net_open = false;  // the peer is gone: what the child says goes nowhere
      to_net.Clear();
    }
    sent_net = true;
  };
  auto send_child = [&] {
    if (!to_child.SendTo(child_end_)) {
      child_reads = false;
      to_child.Clear();
    }
    sent_child = true;
  };

  Clock::time_point net_rests_until{};
  Clock::time_point child_rests_until{};
  for (;;) {
    // The child's first bytes wait for the answers to the offers, so that they are encoded as
    // the peer agreed.
    const bool hold = telnet_->Negotiating() && Clock::now() < hold_until;
    // A side with plenty still to take: the other side gathers more meanwhile.
    const bool gather_net = sent_child && to_child.empty() && Queued(child_end_) >= kPlenty;
    const bool gather_child = sent_net && to_net.empty() && Queued(net_) >= kPlenty;
    sent_child = gather_net;
    sent_net = gather_child;
    const Clock::time_point now = Clock::now();
    const bool rest_net = now < net_rests_until;
    const bool rest_child = now < child_rests_until;
    pollfd fds[3] = {{stop_read_, POLLIN, 0}, {net_, 0, 0}, {child_end_, 0, 0}};
    if (net_open) {
      if (to_child.size() < kBacklog && !gather_net && !rest_net) fds[1].events |= POLLIN;
      if (!to_net.empty()) fds[1].events |= POLLOUT;
    } else {
      fds[1].fd = -1;
    }
    if (child_writes && !hold && to_net.size() < kBacklog && !gather_child && !rest_child) {
      fds[2].events |= POLLIN;
    }
    if (child_reads && !to_child.empty()) fds[2].events |= POLLOUT;
    // A child that has gone has nothing more to say, and its hang-up would wake us for ever.
    if (!child_writes && to_child.empty()) fds[2].fd = -1;
    // The wait ends at the first of these; without any, only the descriptors end it.
    std::optional<Clock::duration> wait;
    auto wait_at_most = [&](Clock::duration d) { wait = wait ? std::min(*wait, d) : d; };
    if (hold) wait_at_most(hold_until - now);
    if (gather_net || gather_child) wait_at_most(std::chrono::milliseconds(kGatherMs));
    if (rest_net) wait_at_most(net_rests_until - now);
    if (rest_child) wait_at_most(child_rests_until - now);
    timespec timeout{};
    if (wait) {
      const auto ns = std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count());
      timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    const int ready = ::ppoll(fds, 3, wait ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    // A hang-up is read to its end (the bytes before it count) when the side is read again:
    // no gathering until then.
    if ((gather_net || rest_net) && (fds[1].revents & (POLLHUP | POLLERR))) {
      fds[1].revents &= static_cast<short>(~(POLLHUP | POLLERR));
      sent_child = false;
      net_rests_until = {};
    }
    if ((gather_child || rest_child) && (fds[2].revents & (POLLHUP | POLLERR))) {
      fds[2].revents &= static_cast<short>(~(POLLHUP | POLLERR));
      sent_net = false;
      child_rests_until = {};
    }

    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::recv(net_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n >= kStreaming) net_rests_until = Clock::now() + kRest;
      if (n > 0) {
        std::string reply;
        telnet_->Receive(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                         to_child.Tail(), reply);
        to_net.Tail() += reply;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        net_open = false;
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      net_open = false;
    }
    if ((fds[1].revents & POLLOUT) && net_open) send_net();

    if (fds[2].revents & POLLIN) {
      const ssize_t n = ::recv(child_end_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n >= kStreaming) child_rests_until = Clock::now() + kRest;
      if (n > 0) {
        from_child(buffer.data(), static_cast<std::size_t>(n));
        // The peer takes what it can at once: no wait for the next wake-up.
        if (net_open) send_net();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        child_writes = false;
      }
    } else if (fds[2].revents & (POLLHUP | POLLERR)) {
      child_writes = false;
    }
    if (((fds[2].revents & POLLOUT) || (fds[1].revents & POLLIN)) && child_reads &&
        !to_child.empty()) {
      send_child();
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
    const ssize_t n = ::recv(child_end_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      from_child(buffer.data(), static_cast<std::size_t>(n));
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
