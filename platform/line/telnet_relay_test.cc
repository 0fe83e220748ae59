// The relay between a telnet connection and a child's clean stream, on socket pairs: the test
// plays the telnet peer on one end and the child on the connection's own descriptor number.
#include "platform/line/telnet_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

using std::string_literals::operator""s;

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What arrives on `fd` until `size` bytes have come or nothing comes for half a second.
std::string ReadUpTo(int fd, std::size_t size) {
  std::string got;
  char buffer[512];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < size && ::poll(&p, 1, 500) == 1) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class Relay : public ::testing::Test {
 protected:
  Relay() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peer = pair[0];
    fd = pair[1];
  }
  ~Relay() override {
    relay.Stop();
    ::close(peer);
    ::close(fd);
  }
  // The offers made and answered as `answers` says, as the driver binds the connection.
  void Negotiated(const std::string& answers) {
    telnet.Offer();
    std::deque<std::uint8_t> data;
    std::string reply;
    for (char c : answers) telnet.Receive(static_cast<std::uint8_t>(c), data, reply);
  }

  int peer = -1;  // the caller's end of the connection
  int fd = -1;    // the door's connection; the child's end while the relay runs
  TelnetSide telnet;
  TelnetRelay relay;
};

// The peer's answers to every offer, with binary agreed or refused both ways.
const std::string kBinaryAgreed = "\xFF\xFD\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFB\x03"s;
const std::string kBinaryRefused = "\xFF\xFE\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFC\x00\xFF\xFB\x03"s;

TEST_F(Relay, TheChildGetsACleanStreamAndItsBytesAreEncodedForThePeer) {
  struct Case {
    const char* name;
    std::string answered;        // before the relay starts
    std::string answered_later;  // by the peer once the child has spoken
    std::string wire;
  };
  const Case cases[] = {
      {"binary", kBinaryAgreed, "", "a\xFF\xFF\rb\r\n"s},
      {"binary refused", kBinaryRefused, "", "a\xFF\xFF\r\0b\r\n"s},
      {"the child waits for the answers", "", kBinaryRefused, "a\xFF\xFF\r\0b\r\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telnet = TelnetSide();
    Negotiated(c.answered);
    ASSERT_TRUE(relay.Start(fd, telnet));
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the child inherits its end";
    WriteAll(fd, "a\xFF\rb\r\n"s);
    if (!c.answered_later.empty()) {
      EXPECT_EQ(ReadUpTo(peer, 1), "") << "nothing before the answers";
      WriteAll(peer, c.answered_later);
    }
    EXPECT_EQ(ReadUpTo(peer, c.wire.size()), c.wire);
    // The peer's commands never reach the child; the negotiation is answered.
    WriteAll(peer, "x\xFF\xFF\xFF\xFD\x18y\xFF\xF1z"s);
    EXPECT_EQ(ReadUpTo(fd, 4), "x\xFFyz"s);
    EXPECT_EQ(ReadUpTo(peer, 3), "\xFF\xFC\x18"s);
    relay.Stop();
  }
}

TEST_F(Relay, StopPassesOnWhatTheChildSentAndGivesTheConnectionBack) {
  Negotiated(kBinaryAgreed);
  ASSERT_TRUE(relay.Start(fd, telnet));
  ASSERT_EQ(::send(fd, "last", 4, 0), 4);
  relay.Stop();
  EXPECT_EQ(ReadUpTo(peer, 4), "last");
  WriteAll(fd, "door");
  EXPECT_EQ(ReadUpTo(peer, 4), "door") << "the connection is at its number again";
  EXPECT_FALSE(relay.running());
}

TEST_F(Relay, ThePeerHangingUpIsTheEndOfTheChildsLine) {
  Negotiated(kBinaryAgreed);
  ASSERT_TRUE(relay.Start(fd, telnet));
  WriteAll(peer, "bye");
  ::shutdown(peer, SHUT_RDWR);
  EXPECT_EQ(ReadUpTo(fd, 10), "bye");
  char b = 0;
  EXPECT_EQ(::read(fd, &b, 1), 0) << "end of file after the last byte";
}

TEST_F(Relay, NothingButAStreamSocketIsRelayed) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(relay.Start(pipe_fds[0], telnet));
  EXPECT_FALSE(relay.running());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace platform
