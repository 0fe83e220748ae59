// The host FOSSIL driver's transmit buffer, seen through the driver's registers on real socket
// pairs.
#include "platform/line/internal/transmit_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/line/fossil.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

// A socket pair of the given type whose door end is ULD_FOSSIL_0 ("fd:N").
class Line {
 public:
  explicit Line(int type) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv), 0);
    caller_ = sv[0];
    door_ = sv[1];
    env_.emplace("ULD_FOSSIL_0", "fd:" + std::to_string(door_));
  }
  ~Line() {
    HangUp();
    ::close(door_);
  }
  // One read of what the door sent, waiting up to `ms` for it; empty when nothing came.
  std::string ReadOnce(int ms) {
    pollfd p{caller_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[65536];
    const ssize_t n = ::recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  void HangUp() {
    if (caller_ >= 0) ::close(caller_);
    caller_ = -1;
  }
  int door() const { return door_; }

 private:
  int caller_ = -1;
  int door_ = -1;
  std::optional<ScopedEnv> env_;
};

class TransmitBuffered : public ::testing::Test {
 protected:
  Registers Call(std::uint8_t function, std::uint8_t al = 0) {
    regs.SetAH(function);
    regs.SetAL(al);
    regs.DX = 0;
    driver->Call(regs);
    return regs;
  }
  void Transmit(const std::string& text) {
    for (char c : text) Call(kFossilTransmit, static_cast<std::uint8_t>(c));
  }
  std::uint16_t Status() { return Call(kFossilGetStatus).AX; }

  std::unique_ptr<FossilDriver> driver = OpenHostFossilDriver();
  Registers regs;
};

// On a packet socket every send(2) arrives as one packet: a text handed over byte by byte leaves
// in a few blocks, not a byte at a time.
TEST_F(TransmitBuffered, BytesLeaveInBlocks) {
  Line line(SOCK_SEQPACKET);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  const std::string text(3000, 'x');
  auto sent = std::async(std::launch::async, [&] { Transmit(text); });
  std::string received;
  int packets = 0;
  while (received.size() < text.size()) {
    const std::string packet = line.ReadOnce(5000);
    if (packet.empty()) break;
    received += packet;
    ++packets;
  }
  line.HangUp();
  sent.wait();
  EXPECT_EQ(received, text);
  EXPECT_LE(packets, 8);
}

// A byte leaves on its own, without another call into the driver: the buffer is drained in the
// background, as by a serial port's interrupt.
TEST_F(TransmitBuffered, ALoneByteIsNotHeldBack) {
  Line line(SOCK_STREAM);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  Transmit("!");
  EXPECT_EQ(line.ReadOnce(5000), "!");
}

TEST_F(TransmitBuffered, StatusSaysBytesAreWaitingUntilTheCallerHasThem) {
  Line line(SOCK_STREAM);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  EXPECT_EQ(Status() & kFossilOutputEmpty, kFossilOutputEmpty);
  Transmit("abc");
  EXPECT_EQ(Status() & kFossilOutputEmpty, 0) << "bytes waiting: not empty";
  EXPECT_EQ(line.ReadOnce(5000), "abc");
  // The sending thread may still be finishing its write when the caller has the bytes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((Status() & kFossilOutputEmpty) == 0 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(Status() & kFossilOutputEmpty, kFossilOutputEmpty);
}

// De-initialisation hands the line over (to Bimodem): nothing may still be on its way.
TEST_F(TransmitBuffered, DeinitialisationSendsEverythingFirst) {
  Line line(SOCK_STREAM);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  const std::string text = "goodbye before the transfer";
  Transmit(text);
  Call(kFossilDeinitialise);
  EXPECT_EQ(line.ReadOnce(0), text) << "already in the caller's socket when de-init returned";
}

// A caller who reads nothing still takes a whole buffer of text before the door has to wait,
// even where the host's socket buffer is as small as it gets.
TEST_F(TransmitBuffered, ACallerWhoDoesNotReadTakesABufferfulFirst) {
  Line line(SOCK_STREAM);
  const int smallest = 1;  // the host rounds it up to its minimum
  ASSERT_EQ(::setsockopt(line.door(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  auto sent = std::async(std::launch::async, [&] { Transmit(std::string(4096, 'w')); });
  const bool finished = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  line.HangUp();  // lets a transmit that waits go on, so that the test ends either way
  sent.wait();
  EXPECT_TRUE(finished) << "the door waited before 4 KB had been handed over";
}

TEST_F(TransmitBuffered, ADeadLineNeverHoldsTheDoorUp) {
  Line line(SOCK_STREAM);
  ASSERT_EQ(Call(kFossilInitialise).AX, kFossilSignature);
  line.HangUp();
  auto sent = std::async(std::launch::async, [&] { Transmit(std::string(100000, 'd')); });
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  sent.wait();
  EXPECT_EQ(Status() & kFossilCarrier, 0);
}

// Endpoints that never take anything: a peer that never reads (a full pipe, a full socket) and
// a descriptor that never has room at all (what a wrong fd:N can name). Flushing and detaching
// give up once nothing has moved for the stall limit, and the line counts as dead.
TEST(TransmitBufferWaits, AnEndpointThatTakesNothingIsGivenUpAfterTheStallLimit) {
  struct Endpoint {
    const char* name;
    int fd;
    int other;  // the end nobody reads, kept open
    bool is_socket;
  };
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int never_room = ::epoll_create1(EPOLL_CLOEXEC);  // never writable
  ASSERT_GE(never_room, 0);
  const std::vector<Endpoint> endpoints = {{"full pipe", pipe_fds[1], pipe_fds[0], false},
                                           {"full socket", sv[1], sv[0], true},
                                           {"no room ever", never_room, -1, false}};
  for (const Endpoint& e : endpoints) {
    SCOPED_TRACE(e.name);
    TransmitBuffer buffer;
    buffer.Attach(
        e.fd, e.is_socket, [] { return true; }, std::chrono::milliseconds(300));
    auto detached = std::async(std::launch::async, [&] {
      // More than the host will ever buffer for the endpoint.
      for (int i = 0; i < 64; ++i) buffer.Put(std::string(16384, 'x'));
      buffer.Detach();
    });
    EXPECT_EQ(detached.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still waiting for an endpoint that takes nothing";
    detached.wait();
    EXPECT_TRUE(buffer.Failed());
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], sv[0], sv[1], never_room}) ::close(fd);
}

// A line that is still there but no longer wanted (the door was told to stop): what the peer
// does not take is not waited for, however long the stall limit.
TEST(TransmitBufferWaits, FlushGivesUpAtOnceWhenTheLineIsNoLongerWanted) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::atomic<bool> stopped{false};
  TransmitBuffer buffer;
  buffer.Attach(
      sv[1], true, [&] { return !stopped.load(); }, std::chrono::hours(1));
  auto flushed = std::async(std::launch::async, [&] {
    for (int i = 0; i < 64; ++i) buffer.Put(std::string(16384, 's'));
    buffer.Flush();
  });
  EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "a live line is waited for";
  stopped = true;
  EXPECT_EQ(flushed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  flushed.wait();
  buffer.Detach();
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace platform
