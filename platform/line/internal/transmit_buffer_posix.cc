// The host FOSSIL driver's transmit buffer and the thread that drains it.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/line/internal/transmit_buffer.h"

namespace platform {
namespace {

// While the endpoint takes nothing, carrier is looked at this often.
constexpr int kWaitSliceMs = 100;
// A block this big goes at once, without waiting for the hold time to pass.
constexpr std::size_t kSendAt = TransmitBuffer::kCapacity / 2;

}  // namespace

TransmitBuffer::~TransmitBuffer() {
  Detach();
}

void TransmitBuffer::Attach(int fd, bool is_socket, std::function<bool()> carrier,
                            std::chrono::milliseconds stall_limit) {
  Detach();
  std::lock_guard lock(mu_);
  fd_ = fd;
  is_socket_ = is_socket;
  carrier_ = std::move(carrier);
  stall_limit_ = stall_limit;
  failed_ = false;
  pending_.reserve(kCapacity);
  sending_.reserve(kCapacity);
}

void TransmitBuffer::Detach() {
  Flush();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  if (sender_.joinable()) sender_.join();
  std::lock_guard lock(mu_);
  stop_ = false;
  fd_ = -1;
  carrier_ = nullptr;
  pending_.clear();
  pending_size_ = 0;
}

void TransmitBuffer::StartThread() {
  // The door's signals (hang-up, stop) must reach the door's own thread, which waits for them;
  // the sending thread takes none. It starts with every signal blocked.
  sigset_t all;
  sigset_t old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  sender_ = std::thread([this] { Drain(); });
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TransmitBuffer::Put(std::string_view bytes) {
  std::unique_lock lock(mu_);
  while (!bytes.empty()) {
    if (fd_ < 0 || failed_) return;
    if (pending_.size() >= kCapacity) {
      // Full: wait for the sending thread to take a block, as long as the line holds.
      if (sender_holding_) work_.notify_one();
      const bool room = moved_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), [&] {
        return pending_.size() < kCapacity || failed_ || fd_ < 0;
      });
      if (!room && !carrier_()) return;  // the line is gone: the rest is dropped
      continue;
    }
    const bool was_empty = pending_.empty();
    const std::size_t n = std::min(bytes.size(), kCapacity - pending_.size());
    pending_.append(bytes.data(), n);
    pending_size_.store(pending_.size(), std::memory_order_relaxed);
    bytes.remove_prefix(n);
    if (was_empty) first_pending_ = std::chrono::steady_clock::now();
    if (!sender_.joinable()) StartThread();
    // The sending thread is woken only when this changes what it waits for: one wake-up a block,
    // not one a byte.
    if ((was_empty && sender_idle_) || (pending_.size() >= kSendAt && sender_holding_)) {
      work_.notify_one();
    }
  }
}

void TransmitBuffer::PutNow(std::string_view bytes) {
  Flush();
  {
    std::lock_guard lock(mu_);
    if (fd_ < 0 || failed_) return;
  }
  WriteOut(bytes);
}

void TransmitBuffer::Flush() {
  std::unique_lock lock(mu_);
  if (pending_.empty() && sending_.empty()) return;
  flush_ = true;
  work_.notify_one();
  // The sending thread gives up on a dead or stalled line itself; this wait is bounded on its
  // own as well, so that nothing the endpoint does can hold the door.
  std::uint64_t seen = written_.load();
  auto progress = std::chrono::steady_clock::now();
  const auto done = [&] { return (pending_.empty() && sending_.empty()) || !sender_.joinable(); };
  while (!done()) {
    if (moved_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), done)) break;
    const auto now = std::chrono::steady_clock::now();
    if (written_.load() != seen) {
      seen = written_.load();
      progress = now;
      continue;
    }
    if (failed_ || (carrier_ && !carrier_()) || now - progress >= stall_limit_) break;
  }
  flush_ = false;
}

void TransmitBuffer::Purge() {
  std::lock_guard lock(mu_);
  pending_.clear();
  pending_size_ = 0;
}

void TransmitBuffer::Drain() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (pending_.empty()) {
      if (stop_) return;
      sender_idle_ = true;
      work_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      sender_idle_ = false;
      continue;
    }
    // The first byte waits a moment for others to go with it.
    sender_holding_ = true;
    work_.wait_until(lock, first_pending_ + kHoldTime,
                     [&] { return stop_ || flush_ || pending_.size() >= kSendAt; });
    sender_holding_ = false;
    sending_.swap(pending_);
    sending_size_ = sending_.size();
    pending_size_ = 0;
    moved_.notify_all();  // room for a writer that waits
    lock.unlock();
    const bool sent = WriteOut(sending_);
    lock.lock();
    sending_.clear();
    sending_size_ = 0;
    if (!sent && failed_) {
      pending_.clear();
      pending_size_ = 0;
    }
    moved_.notify_all();  // a Flush may be waiting for this block
  }
}

bool TransmitBuffer::WriteOut(std::string_view bytes) {
  // The last time the endpoint took anything (or the start of this block).
  auto progress = std::chrono::steady_clock::now();
  // Nothing taken for the stall limit: the line is dead.
  const auto stalled = [&] {
    if (std::chrono::steady_clock::now() - progress < stall_limit_) return false;
    failed_ = true;
    return true;
  };
  while (!bytes.empty()) {
    if (!is_socket_) {
      // An inherited descriptor may be blocking and is shared with the BBS, so its flags stay as
      // they are: it is asked for room first.
      // No room: the line is looked at before each wait, so that a line gone or no longer
      // wanted costs no wait at all.
      pollfd q{fd_, POLLOUT, 0};
      int ready = ::poll(&q, 1, 0);
      if (ready == 0) {
        if (!carrier_() || stalled()) return false;
        ready = ::poll(&q, 1, kWaitSliceMs);
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (q.revents & (POLLHUP | POLLERR)) {
        failed_ = true;
        return false;
      }
      if (ready == 0 || !(q.revents & POLLOUT)) continue;
    }
    const ssize_t n = is_socket_
                          ? ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                          : ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      progress = std::chrono::steady_clock::now();
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!is_socket_) {
        if (stalled()) return false;
        continue;
      }
      // A socket with no room: wait for it, looking at the line before each wait.
      if (!carrier_() || stalled()) return false;
      pollfd q{fd_, POLLOUT, 0};
      const int ready = ::poll(&q, 1, kWaitSliceMs);
      if (ready > 0 && (q.revents & (POLLHUP | POLLERR))) {
        failed_ = true;
        return false;
      }
      continue;
    }
    failed_ = true;  // EPIPE, ECONNRESET, EIO: the other side is gone
    return false;
  }
  return true;
}

}  // namespace platform
