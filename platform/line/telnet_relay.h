// The relay that gives a child program a clean 8-bit stream on a telnet connection, as
// FOSSIL-over-telnet drivers do for DOS programs. While it runs, the connection's descriptor
// number holds one end of a socket pair, which the child inherits; a thread of the driver passes
// the bytes between the other end and the connection through the telnet side: the child never
// sees a command, its 255s are doubled on the wire, and the negotiation goes on being answered.
#pragma once

#include <atomic>
#include <thread>

#include "platform/line/telnet.h"

namespace platform {

class TelnetRelay {
 public:
  TelnetRelay() = default;
  ~TelnetRelay() { Stop(); }
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  // Starts relaying for the connected socket `fd`: the connection moves to a close-on-exec
  // descriptor of the relay's own and `fd` becomes the child's end of a socket pair,
  // inheritable. `telnet` is used by the relay's thread alone until Stop. The child's bytes go
  // out once the offers have been answered (or after kHoldMs at most), so that they are encoded
  // as the peer agreed. False when `fd` is no socket or the host refuses; nothing has changed
  // then.
  bool Start(int fd, TelnetSide& telnet);
  // Passes on what the child has sent (waiting up to kFlushMs for the peer to take it), stops
  // the thread and puts the connection back at its descriptor number. Nothing when not running.
  void Stop();
  bool running() const { return thread_.joinable(); }

  static constexpr int kHoldMs = 2000;
  static constexpr int kFlushMs = 5000;

 private:
  void Run();

  TelnetSide* telnet_ = nullptr;
  int fd_ = -1;         // the number the child knows the connection by
  int net_ = -1;        // the connection itself while the relay runs
  int child_end_ = -1;  // the relay's end of the socket pair
  int stop_read_ = -1;  // a pipe that tells the thread to stop
  int stop_write_ = -1;
  std::thread thread_;
};

}  // namespace platform
