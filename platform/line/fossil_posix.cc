// The host's FOSSIL driver: serial lines and ptys through termios, descriptors inherited from
// the BBS, and telnet on such a descriptor.
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/internal/idle_wait.h"
#include "platform/line/fossil.h"
#include "platform/line/internal/transmit_buffer.h"
#include "platform/line/telnet.h"
#include "platform/line/telnet_relay.h"
#include "platform/process/environment.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Instant = std::chrono::nanoseconds;  // on the coarse monotonic clock

// The monotonic clock at the resolution of the scheduler's tick: cheap enough for every status
// call, and fine enough for "a millisecond or more since".
Instant CoarseNow() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The driver's receive buffer: what has arrived and has not been read by the door.
constexpr std::size_t kReceiveBufferSize = 4096;
// Idle polling: this many status calls in a row that find nothing new (no input, the same
// answer as before), each following the one before within kBusyGap, make a busy loop; from
// then on a status call that finds nothing waits up to kIdleWaitMs for the endpoint or the
// keyboard before it answers.
constexpr int kIdleStreak = 20;
constexpr auto kBusyGap = std::chrono::milliseconds(10);
constexpr int kIdleWaitMs = 50;
// While a receive waits for a byte, carrier is looked at this often.
constexpr int kTransmitSliceMs = 100;
// Status calls look at the endpoint (a system call or two) whenever they may be waiting for it;
// while the door sends a text or works through bytes already received, once in this long.
constexpr auto kRefreshAfter = std::chrono::milliseconds(1);

enum class EndpointKind { kDevice, kInherited, kTelnet };

// Whether a status answer looks at the endpoint first or describes it as last seen.
enum class LookAtEndpoint { kWhenNeeded, kAlways, kNever };

struct Port {
  bool open = false;     // initialised: the endpoint is in hand
  std::string endpoint;  // the ULD_FOSSIL_n text it was opened from
  EndpointKind kind = EndpointKind::kDevice;
  int fd = -1;
  bool is_tty = false;
  bool is_socket = false;
  bool modem_lines = false;  // a serial line: carrier is DCD
  bool hung_up = false;      // the other side has closed
  termios found_mode{};      // an inherited tty's mode, given back at de-initialisation
  std::deque<std::uint8_t> received;
  TelnetSide telnet;
  TelnetRelay relay;  // a telnet connection while a child has it
  bool dcd = true;    // a serial line's carrier detect, as last looked at
  Instant last_look{};
  // Bytes written to the endpoint when the host's own output queue was last seen empty.
  std::uint64_t written_seen = 0;
  TransmitBuffer transmit;
};

// The ULD_FOSSIL_n text of port `number`, with its default.
std::string PortEndpoint(std::uint8_t number) {
  std::string endpoint = GetEnv("ULD_FOSSIL_" + std::to_string(number)).value_or("");
  if (endpoint.empty()) endpoint = "/dev/ttyS" + std::to_string(number);
  return endpoint;
}

// The descriptor numbers ReserveInheritedPortHandles holds on /dev/null: the BBS passed
// nothing there.
std::set<int>& ReservedHandles() {
  static std::set<int> reserved;
  return reserved;
}

bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  fd = value;
  return true;
}

// FOSSIL line code to termios: rate in bits 7-5, parity in 4-3, stop bits in 2, word length
// in 1-0.
void ApplyLineCode(termios& mode, std::uint8_t code) {
  static constexpr speed_t kRates[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
  const speed_t rate = kRates[code >> 5];
  ::cfsetospeed(&mode, rate);
  ::cfsetispeed(&mode, rate);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  mode.c_cflag = (mode.c_cflag & ~CSIZE) | kSizes[code & 0x03];
  if (code & 0x04) {
    mode.c_cflag |= CSTOPB;
  } else {
    mode.c_cflag &= ~CSTOPB;
  }
  switch ((code >> 3) & 0x03) {
    case 1:
      mode.c_cflag |= PARENB | PARODD;
      break;
    case 3:
      mode.c_cflag = (mode.c_cflag | PARENB) & ~PARODD;
      break;
    default:
      mode.c_cflag &= ~(PARENB | PARODD);
      break;
  }
}

class HostFossilDriver final : public FossilDriver {
 public:
  ~HostFossilDriver() override {
    for (auto& port : ports_) {
      if (!port) continue;
      Port& p = *port;
      p.transmit.Detach();  // what the door handed over still goes out
      if (p.open && p.kind == EndpointKind::kDevice) ::close(p.fd);
    }
  }

  void Call(Registers& regs) override {
    const std::uint8_t function = regs.AH();
    if (function != kFossilGetStatus) idle_streak_ = 0;
    after_transmit_ = last_function_ == kFossilTransmit;
    last_function_ = function;
    if (regs.DX > 0xFF) return;  // no such port: nothing answers
    // A port's state (buffers, telnet options) exists once the port is first addressed.
    auto& port = ports_[regs.DX];
    if (!port) port = std::make_unique<Port>();
    Port& p = *port;
    switch (function) {
      case kFossilSetRate:
        SetLine(p, regs.AL());
        regs.AX = Status(p);
        return;
      case kFossilTransmit:
        Transmit(p, regs.AL());
        regs.AX = Status(p, LookAtEndpoint::kNever);  // nobody reads it: no system call for it
        return;
      case kFossilReceive:
        regs.AX = Receive(p);
        return;
      case kFossilGetStatus:
        regs.AX = PolledStatus(p);
        return;
      case kFossilInitialise:
        p.relay.Stop();  // the child has ended: the connection is the driver's again
        if (!p.open && !Open(p, static_cast<std::uint8_t>(regs.DX))) return;
        regs.AX = kFossilSignature;
        regs.SetBH(kFossilRevision);
        regs.SetBL(kFossilHighestFunction);
        if (p.kind == EndpointKind::kTelnet) Send(p, p.telnet.Offer());
        return;
      case kFossilDeinitialise:
        // A telnet connection is bound at its first call, so that the negotiation is done
        // before any child gets the line.
        if (!p.open && !p.relay.running() &&
            PortEndpoint(static_cast<std::uint8_t>(regs.DX)).starts_with("telnet:") &&
            Open(p, static_cast<std::uint8_t>(regs.DX))) {
          Send(p, p.telnet.Offer());
        }
        Release(p);
        return;
      case kFossilSetDtr:
        if (p.open && p.modem_lines) {
          int dtr = TIOCM_DTR;
          ::ioctl(p.fd, regs.AL() ? TIOCMBIS : TIOCMBIC, &dtr);
        }
        return;
      case kFossilTimerInfo:
        regs.SetAL(0x1C);  // the timer tick interrupt
        regs.SetAH(18);    // ticks a second
        regs.DX = 55;      // milliseconds a tick
        return;
      case kFossilFlushOutput:
        if (!p.open) return;
        p.transmit.Flush();
        if (p.is_tty) ::tcdrain(p.fd);
        return;
      case kFossilPurgeOutput:
        if (!p.open) return;
        p.transmit.Purge();
        if (p.is_tty) ::tcflush(p.fd, TCOFLUSH);
        return;
      case kFossilPurgeInput:
        PurgeInput(p);
        return;
      default:
        return;  // not a function of this driver: the record stays as it was
    }
  }

 private:
  bool Open(Port& p, std::uint8_t number) {
    const std::string endpoint = PortEndpoint(number);
    if (endpoint != p.endpoint) {
      p.telnet = TelnetSide();  // another connection: nothing has been negotiated on it yet
      p.endpoint = endpoint;
    }
    p.received.clear();
    p.hung_up = false;
    p.modem_lines = false;
    std::string_view text = endpoint;
    if (text.starts_with("telnet:fd:")) {
      p.kind = EndpointKind::kTelnet;
      text.remove_prefix(10);
    } else if (text.starts_with("fd:")) {
      p.kind = EndpointKind::kInherited;
      text.remove_prefix(3);
    } else {
      p.kind = EndpointKind::kDevice;
    }

    if (p.kind == EndpointKind::kDevice) {
      // Non-blocking, so that opening does not wait for carrier and reads never hang.
      p.fd = ::open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (p.fd < 0) return false;
      if (!::isatty(p.fd)) {
        ::close(p.fd);
        return false;
      }
    } else {
      if (!ParseDescriptor(text, p.fd) || ::fcntl(p.fd, F_GETFD) == -1) return false;
    }

    p.is_tty = ::isatty(p.fd);
    int type = 0;
    socklen_t len = sizeof type;
    p.is_socket = !p.is_tty && ::getsockopt(p.fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
    if (p.is_tty) {
      termios mode{};
      if (::tcgetattr(p.fd, &mode) == 0) {
        p.found_mode = mode;
        // Raw 8-bit bytes both ways. CLOCAL: the driver watches DCD itself, and a carrier
        // drop must not hang the descriptor up. No HUPCL: closing never drops the line.
        ::cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        mode.c_cflag &= ~HUPCL;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(p.fd, TCSANOW, &mode);
      }
      int lines = 0;
      p.modem_lines = ::ioctl(p.fd, TIOCMGET, &lines) == 0;  // a pty has none
    }
    p.open = true;
    p.dcd = true;
    p.last_look = Instant{};
    p.written_seen = p.transmit.Written();
    // The sending thread asks only the host: a hang-up signalled, or DCD on a serial line. After
    // a stop, text the endpoint does not take at once is not waited for.
    p.transmit.Attach(p.fd, p.is_socket, [fd = p.fd, modem = p.modem_lines] {
      if (HangupSignalled() || StopSignalled()) return false;
      int lines = 0;
      return !modem || (::ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR));
    });
    return true;
  }

  void Release(Port& p) {
    if (!p.open) return;
    // Everything handed over goes out before the port is let go (a child takes the line next).
    p.transmit.Detach();
    p.open = false;
    p.received.clear();
    if (p.kind == EndpointKind::kDevice) {
      termios mode{};
      if (::tcgetattr(p.fd, &mode) == 0 && (mode.c_cflag & HUPCL)) {
        mode.c_cflag &= ~HUPCL;
        ::tcsetattr(p.fd, TCSANOW, &mode);
      }
      ::close(p.fd);
      p.fd = -1;
      return;
    }
    // A telnet connection goes to the child as a clean 8-bit stream at the same number,
    // relayed through the telnet side while the child runs.
    if (p.kind == EndpointKind::kTelnet && p.is_socket && p.relay.Start(p.fd, p.telnet)) return;
    // The descriptor belongs to the BBS and goes on to the child: left open, inheritable, in
    // the mode it came in.
    if (p.is_tty) ::tcsetattr(p.fd, TCSANOW, &p.found_mode);
    int flags = ::fcntl(p.fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC)) ::fcntl(p.fd, F_SETFD, flags & ~FD_CLOEXEC);
  }

  void SetLine(Port& p, std::uint8_t code) {
    if (!p.open || !p.is_tty) return;  // a socket has no line rate
    termios mode{};
    if (::tcgetattr(p.fd, &mode) != 0) return;
    ApplyLineCode(mode, code);
    ::tcsetattr(p.fd, TCSANOW, &mode);
  }

  // A hang-up signalled to the door (SIGHUP) is the caller's line gone, whatever the endpoint
  // still says.
  // `look`: DCD is read from the line now, not taken from the last look.
  bool Carrier(Port& p, bool look = true) {
    if (HangupSignalled()) p.hung_up = true;
    if (p.open && p.transmit.Failed()) p.hung_up = true;
    if (!p.open || p.hung_up) return false;
    if (!p.modem_lines) return true;
    if (look) {
      int lines = 0;
      p.dcd = ::ioctl(p.fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR);
    }
    return p.dcd;
  }

  // Reads what has arrived, up to the size of the receive buffer, without waiting.
  void Fill(Port& p) {
    char buf[kReceiveBufferSize];
    while (p.open && !p.hung_up && p.received.size() < kReceiveBufferSize) {
      const std::size_t room = std::min(sizeof buf, kReceiveBufferSize - p.received.size());
      ssize_t n;
      if (p.is_socket) {
        n = ::recv(p.fd, buf, room, MSG_DONTWAIT);
      } else {
        // An inherited descriptor may be blocking and is shared with the BBS, so its flags
        // stay as they are: it is asked first.
        pollfd q{p.fd, POLLIN, 0};
        if (::poll(&q, 1, 0) <= 0) return;
        n = ::read(p.fd, buf, room);
      }
      if (n > 0) {
        std::string reply;
        for (ssize_t i = 0; i < n; ++i) {
          const auto b = static_cast<std::uint8_t>(buf[i]);
          if (p.kind == EndpointKind::kTelnet) {
            p.telnet.Receive(b, p.received, reply);
          } else {
            p.received.push_back(b);
          }
        }
        if (!reply.empty()) Send(p, reply);
        if (static_cast<std::size_t>(n) < room) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      p.hung_up = true;  // end of file, or the line is gone (EIO on a pty whose master closed)
    }
  }

  // Looks at the endpoint: what has arrived, whether the other side is still there, DCD, and
  // whether what was written has left.
  void Look(Port& p, Instant now) {
    p.last_look = now;
    pollfd q{p.fd, POLLIN | POLLRDHUP, 0};
    int ready;
    do {
      ready = ::poll(&q, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
      if (q.revents & POLLIN) Fill(p);
      if (q.revents & (POLLHUP | POLLRDHUP | POLLERR)) p.hung_up = true;
    }
    Carrier(p);
    LookAtQueue(p);
  }

  // Whether a status call must look at the endpoint: always when the door may be waiting for
  // input; while it sends a text (a status call before each byte) or works through bytes
  // already received, once every kRefreshAfter.
  bool MustLook(Port& p, Instant& now) {
    now = CoarseNow();
    if (p.received.empty() && !after_transmit_) return true;
    return now - p.last_look >= kRefreshAfter;
  }

  // Everything handed over has left: nothing in the transmit buffer, and nothing in the host's
  // own queue of the endpoint, as last seen.
  bool OutputEmpty(Port& p) {
    return p.transmit.Waiting() == 0 && p.transmit.Written() == p.written_seen;
  }

  // Asks the host whether its queue of the endpoint still holds bytes written since it was last
  // seen empty.
  void LookAtQueue(Port& p) {
    const std::uint64_t written = p.transmit.Written();
    if (written == p.written_seen || p.transmit.Waiting() > 0) return;
    int queued = 0;
    if (::ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued == 0) p.written_seen = written;
  }

  std::uint16_t Status(Port& p, LookAtEndpoint look = LookAtEndpoint::kWhenNeeded) {
    if (!p.open) return kFossilAlwaysSet | kFossilRoom | kFossilOutputEmpty;
    Instant now{};
    if (look == LookAtEndpoint::kAlways ||
        (look == LookAtEndpoint::kWhenNeeded && MustLook(p, now))) {
      Look(p, look == LookAtEndpoint::kAlways ? CoarseNow() : now);
    }
    std::uint16_t status = kFossilAlwaysSet;
    if (p.transmit.HasRoom()) status |= kFossilRoom;
    if (!p.received.empty()) status |= kFossilInputWaiting;
    if (OutputEmpty(p)) status |= kFossilOutputEmpty;
    if (Carrier(p, false)) status |= kFossilCarrier;
    return status;
  }

  // Status for function 03h, with the wait of a busy polling loop.
  std::uint16_t PolledStatus(Port& p) {
    std::uint16_t status = Status(p);
    // Something found: input, or the line not as it was at the last poll (carrier lost, say),
    // which the polling loop should see without delay. A line that has hung up never brings
    // anything again: the door only goes on sending its texts into the void, and must not be
    // slowed down by waits for it.
    if ((status & kFossilInputWaiting) || status != last_answer_ || p.hung_up) {
      idle_streak_ = 0;
      last_answer_ = status;
      return status;
    }
    const auto now = SteadyClock::now();
    if (now - last_status_ > kBusyGap) idle_streak_ = 0;
    if (++idle_streak_ >= kIdleStreak && !internal::KeyboardHoldsKeys()) {
      WaitForActivity(p);
      status = Status(p, LookAtEndpoint::kAlways);
      if (status != last_answer_) idle_streak_ = 0;
      last_status_ = SteadyClock::now();
    } else {
      last_status_ = now;
    }
    last_answer_ = status;
    return status;
  }

  // Sleeps until the endpoint or the keyboard has something, or kIdleWaitMs have passed.
  void WaitForActivity(Port& p) {
    pollfd q[2];
    nfds_t n = 0;
    if (p.open && !p.hung_up) q[n++] = pollfd{p.fd, POLLIN | POLLRDHUP, 0};
    const int keyboard = internal::KeyboardWaitDescriptor();
    if (keyboard >= 0) q[n++] = pollfd{keyboard, POLLIN, 0};
    ::poll(q, n, kIdleWaitMs);
  }

  std::uint16_t Receive(Port& p) {
    while (p.received.empty()) {
      Fill(p);
      if (!p.received.empty()) break;
      if (!Carrier(p)) return 0x8000;  // nothing can come any more
      pollfd q{p.fd, POLLIN | POLLRDHUP, 0};
      ::poll(&q, 1, kTransmitSliceMs);
      if (q.revents & (POLLHUP | POLLRDHUP | POLLERR)) {
        Fill(p);  // what arrived before the end is still the caller's
        p.hung_up = true;
      }
    }
    const std::uint8_t b = p.received.front();
    p.received.pop_front();
    return b;
  }

  void Transmit(Port& p, std::uint8_t b) {
    if (!p.open) return;
    const char c = static_cast<char>(b);
    if (p.kind == EndpointKind::kTelnet) {
      p.transmit.Put(p.telnet.Encode(std::string_view(&c, 1)));  // 255 doubled, CR NUL
    } else {
      p.transmit.Put(std::string_view(&c, 1));
    }
  }

  // The driver's own bytes (telnet negotiation): written at once, after what is buffered.
  void Send(Port& p, std::string_view bytes) {
    if (p.open) p.transmit.PutNow(bytes);
  }

  void PurgeInput(Port& p) {
    if (!p.open) return;
    if (p.is_tty) ::tcflush(p.fd, TCIFLUSH);
    // What the kernel still holds goes through the telnet side too, so that a negotiation in
    // it is still answered.
    do {
      p.received.clear();
      Fill(p);
    } while (!p.received.empty());
  }

  std::array<std::unique_ptr<Port>, 256> ports_;
  std::uint8_t last_function_ = 0xFF;
  bool after_transmit_ = false;  // the call before this one was a transmit
  int idle_streak_ = 0;
  std::uint16_t last_answer_ = 0;
  SteadyClock::time_point last_status_{};
};

}  // namespace

std::unique_ptr<FossilDriver> OpenHostFossilDriver() {
  return std::make_unique<HostFossilDriver>();
}

std::vector<int> InheritedPortHandles() {
  std::vector<int> handles;
  for (int port = 0; port <= 255; ++port) {
    std::string endpoint = GetEnv("ULD_FOSSIL_" + std::to_string(port)).value_or("");
    std::string_view text = endpoint;
    if (text.starts_with("telnet:")) text.remove_prefix(7);
    if (!text.starts_with("fd:")) continue;
    text.remove_prefix(3);
    int fd = -1;
    if (ParseDescriptor(text, fd)) handles.push_back(fd);
  }
  return handles;
}

void ReserveInheritedPortHandles() {
  for (int fd : InheritedPortHandles()) {
    if (::fcntl(fd, F_GETFD) != -1 || ReservedHandles().count(fd) != 0) continue;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) continue;
    if (null != fd) {
      if (::dup3(null, fd, O_CLOEXEC) == fd) ReservedHandles().insert(fd);
      ::close(null);
    } else {
      ReservedHandles().insert(fd);
    }
  }
}

std::string FossilPortProblem(std::uint8_t number) {
  const std::string setting = "ULD_FOSSIL_" + std::to_string(number);
  const std::string port = "COM" + std::to_string(number + 1) + ": ";
  const std::optional<std::string> value = GetEnv(setting);
  const std::string endpoint = PortEndpoint(number);
  const std::string named = port + setting + "=" + endpoint;
  std::string_view text = endpoint;
  if (text.starts_with("telnet:")) text.remove_prefix(7);
  if (text.starts_with("fd:")) {
    text.remove_prefix(3);
    int fd = -1;
    if (!ParseDescriptor(text, fd)) {
      return named + " names no descriptor; write fd:N with the number of the connection";
    }
    struct stat st;
    if (ReservedHandles().count(fd) != 0 || ::fstat(fd, &st) != 0) {
      return named + " names descriptor " + std::to_string(fd) +
             ", which the BBS did not pass open; set " + setting +
             " to the descriptor the caller's connection comes in on";
    }
    if (!S_ISSOCK(st.st_mode) && !S_ISFIFO(st.st_mode) && !::isatty(fd)) {
      return named + " names descriptor " + std::to_string(fd) +
             ", which is not a socket, tty or pipe; set " + setting +
             " to the descriptor the caller's connection comes in on";
    }
    return {};
  }
  const int fd = ::open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = std::generic_category().message(errno);
    if (!value || value->empty()) {
      return port + setting + " is not set and its default " + endpoint + " cannot be opened (" +
             why + "); set " + setting + " to fd:N, telnet:fd:N or the caller's device";
    }
    return named + " cannot be opened (" + why + "); set " + setting + " to the caller's line";
  }
  std::string problem;
  serial_struct serial{};
  // Closing it again must not hang up a caller already on the line, as the driver's own close
  // never does.
  termios mode{};
  if (::isatty(fd) && ::tcgetattr(fd, &mode) == 0 && (mode.c_cflag & HUPCL)) {
    mode.c_cflag &= ~HUPCL;
    ::tcsetattr(fd, TCSANOW, &mode);
  }
  if (!::isatty(fd)) {
    problem = named + " is not a serial line or pty; set " + setting + " to the caller's line";
  } else if ((!value || value->empty()) && ::ioctl(fd, TIOCGSERIAL, &serial) == 0 &&
             serial.type == PORT_UNKNOWN) {
    problem = port + setting + " is not set and its default " + endpoint +
              " has no serial port behind it; set " + setting +
              " to fd:N, telnet:fd:N or the caller's device";
  }
  ::close(fd);
  return problem;
}

}  // namespace platform
