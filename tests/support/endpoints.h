// The caller's end of a FOSSIL endpoint for tests, so that tests above platform/ can drive the
// host FOSSIL driver without host calls of their own: a socket pair (the door's end is an
// inherited descriptor, "fd:N" or "telnet:fd:N") or a pty (the door opens the slave by path).
// Also an environment variable set for the life of an object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testing_support {

class CallerEnd {
 public:
  virtual ~CallerEnd();
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // The value of ULD_FOSSIL_n that names the door's end.
  const std::string& endpoint() const { return endpoint_; }
  // Sends `bytes` as the caller's modem would, and waits until they can be read at the door's
  // end.
  virtual void Send(std::string_view bytes);
  // Everything the door has sent so far: reads until nothing more comes for a moment.
  std::string Received();
  // Hangs up: the caller's end is closed.
  void HangUp();
  bool hung_up() const { return fd_ < 0; }
  // The caller's own end, for a real peer program (lrzsz) that speaks on it; -1 once hung up.
  int caller_descriptor() const { return fd_; }

 protected:
  CallerEnd() = default;
  virtual void WaitArrived(std::size_t bytes) { (void)bytes; }

  int fd_ = -1;
  std::string endpoint_;
};

// A connected socket pair. The door's end stays open (and inheritable) in this process for the
// life of the object, as a BBS hands a caller's connection to a door.
class SocketPairLine : public CallerEnd {
 public:
  // `telnet`: the endpoint is "telnet:fd:N" instead of "fd:N".
  explicit SocketPairLine(bool telnet = false);
  ~SocketPairLine() override;
  int door_descriptor() const { return door_fd_; }
  // True when the door's descriptor is still open and would be inherited by a child program.
  bool DoorEndInheritable() const;
  // Fills the line towards the caller until the door's next write would wait: a caller who
  // never reads (its end stays open and unread).
  void FillTowardsCaller();

 private:
  int door_fd_ = -1;
};

// A pty: the caller holds the master; the endpoint is the slave's path.
class PtyLine : public CallerEnd {
 public:
  PtyLine();
  ~PtyLine() override;
  const std::string& slave_path() const { return endpoint_; }
  // The slave's output speed in bits per second (0 when unknown), HUPCL and raw input.
  long SlaveSpeed() const;
  bool SlaveHangsUpOnClose() const;
  bool SlaveRaw() const;
  // Sets the slave's input and output speed, as a line is set before a door opens it.
  void SetSlaveSpeed(long bps);

 protected:
  void WaitArrived(std::size_t bytes) override;

 private:
  int watch_fd_ = -1;  // a slave descriptor of the test's own, to look at the line's state
};

// Sets (or, with nothing, unsets) an environment variable and restores it on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  // A null `value` clears the variable.
  ScopedEnv(std::string name, const char* value)
      : ScopedEnv(std::move(name),
                  value ? std::optional<std::string>(value) : std::optional<std::string>()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// CPU time (user and system) this process has used so far, in seconds.
double ProcessCpuSeconds();

}  // namespace testing_support
