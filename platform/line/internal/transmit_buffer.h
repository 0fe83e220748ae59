// The transmit side of a host FOSSIL port, as a serial port's transmit buffer drained by its
// interrupt: the door hands bytes over one at a time and goes on at once, and a thread of the
// driver (the "interrupt") sends them to the endpoint in blocks. A byte waits at most kHoldTime
// for others to go with it, unless the endpoint itself takes nothing. Internal to the platform
// layer (fossil_posix.cc).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class TransmitBuffer {
 public:
  // Bytes the buffer holds, as a FOSSIL driver's transmit buffer does. Another block of up to
  // this size may be on its way to the endpoint at the same time.
  static constexpr std::size_t kCapacity = 4096;
  // Longest a byte is held back for others to go with it.
  static constexpr std::chrono::milliseconds kHoldTime{2};
  // Longest the endpoint may take nothing at all while bytes wait for it: then the line counts
  // as dead (a peer that never reads, a descriptor that never has room), as if it had hung up.
  static constexpr std::chrono::milliseconds kStallLimit{30000};

  TransmitBuffer() = default;
  // Detaches: what is buffered is sent first.
  ~TransmitBuffer();
  TransmitBuffer(const TransmitBuffer&) = delete;
  TransmitBuffer& operator=(const TransmitBuffer&) = delete;

  // Starts sending to the descriptor `fd` (with send(2) on a socket, else write(2) when poll(2)
  // says it has room). While the endpoint takes nothing, `carrier` (called from the sending
  // thread and from Flush, so it must be safe there) says whether the line still holds, and
  // whether anybody still wants the bytes; what finds it gone is dropped. An endpoint that takes
  // nothing for `stall_limit` has failed.
  void Attach(int fd, bool is_socket, std::function<bool()> carrier,
              std::chrono::milliseconds stall_limit = kStallLimit);
  // Sends what is buffered, stops the sending thread and forgets the descriptor. Nothing runs in
  // the background afterwards (a child program may take the line over).
  void Detach();

  // Takes `bytes` after those already buffered, waiting for room while the line holds (a
  // transmit with wait). Without a descriptor, or once the endpoint has failed, they are dropped.
  void Put(std::string_view bytes);
  // Sends `bytes` at once, in this thread, after everything buffered (the driver's own protocol
  // bytes, which must neither wait nor be purged).
  void PutNow(std::string_view bytes);
  // Waits until everything handed over has been written to the endpoint, or cannot be: the
  // line is gone (or `carrier` says so) or the endpoint took nothing for the stall limit. Never
  // waits longer than that.
  void Flush();
  // Drops what is buffered and not on its way yet.
  void Purge();

  // Bytes handed over and not written to the endpoint yet. Answered without taking the lock, so
  // that a status call costs next to nothing.
  std::size_t Waiting() const { return pending_size_.load() + sending_size_.load(); }
  bool HasRoom() const { return pending_size_.load() < kCapacity; }
  // The endpoint has failed for good (the other side closed it, or the line broke).
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Bytes written to the endpoint so far, for telling whether the host may still hold some.
  std::uint64_t Written() const { return written_.load(); }

 private:
  void Drain();
  // Writes `bytes` whole, waiting for room as long as the line holds; false when they could not
  // all be written.
  bool WriteOut(std::string_view bytes);
  void StartThread();

  mutable std::mutex mu_;
  std::condition_variable work_;   // the sending thread waits for bytes, or for a block to fill
  std::condition_variable moved_;  // writers wait for room, Flush for the end
  std::string pending_;            // handed over, not taken by the sending thread yet
  std::string sending_;            // taken by the sending thread, being written
  std::chrono::steady_clock::time_point first_pending_{};
  int fd_ = -1;
  bool is_socket_ = false;
  std::function<bool()> carrier_;
  std::chrono::milliseconds stall_limit_ = kStallLimit;
  bool stop_ = false;
  bool flush_ = false;                        // a Flush or PutNow wants everything out now
  bool sender_idle_ = false;                  // the sending thread waits for the first byte
  bool sender_holding_ = false;               // the sending thread waits for more bytes to come
  std::atomic<std::size_t> pending_size_{0};  // pending_.size(), sending_.size(), as set under
  std::atomic<std::size_t> sending_size_{0};  // the lock
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> written_{0};
  std::thread sender_;
};

}  // namespace platform
