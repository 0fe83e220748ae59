// The host FOSSIL driver at the register level, on real socket pairs and ptys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/line/fossil.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

using testing_support::PtyLine;
using testing_support::ScopedEnv;
using testing_support::SocketPairLine;

using namespace std::string_literals;

// What the driver offers a telnet peer at initialisation: WILL BINARY, WILL ECHO, WILL SGA,
// DO BINARY, DO SGA.
const std::string kTelnetOffer = "\xFF\xFB\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFD\x03"s;

// Fixture for tests that speak to the driver only through register records. The driver and the
// record outlive the locals of a test body, so a line or variable set up there is gone before the
// driver is destroyed.
class HostFossil : public ::testing::Test {
 protected:
  // Loads the request into the shared record and returns a copy of it after the driver has worked
  // on it. Registers not set here, such as BX, keep what the previous call left.
  Registers Call(std::uint8_t function, std::uint8_t al = 0, std::uint16_t port = 0) {
    regs.SetAH(function);
    regs.SetAL(al);
    regs.DX = port;
    driver->Call(regs);
    return regs;
  }
  // AX comes back whole, so a test can compare all the status bits or mask out the ones it is
  // about.
  std::uint16_t Status(std::uint16_t port = 0) { return Call(kFossilGetStatus, 0, port).AX; }
  bool Init(std::uint16_t port = 0) {
    return Call(kFossilInitialise, 0, port).AX == kFossilSignature;
  }

  // Opened before the test body sets its ULD_FOSSIL_ variable, so these tests rely on the variable
  // being looked up at a later call, not when the driver is opened.
  std::unique_ptr<FossilDriver> driver = OpenHostFossilDriver();
  Registers regs;
};

TEST_F(HostFossil, InitAnswersOnlyWhenTheEndpointCanBeHad) {
  SocketPairLine line;
  struct Row {
    std::string endpoint;
    bool answers;
  } rows[] = {
      {line.endpoint(), true},
      {"telnet:" + line.endpoint(), true},
      {"/nonexistent/ttyS9", false},
      {"/dev/null", false},  // not a terminal
      {"fd:987", false},     // not open
      {"fd:", false},
      {"fd:12x", false},
      {"telnet:fd:", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("ULD_FOSSIL_3=" + row.endpoint);
    ScopedEnv env("ULD_FOSSIL_3", row.endpoint);
    // A new driver for each row, so that no port state carries over from the endpoint before. It
    // is destroyed before the row's variable is restored.
    auto fresh = OpenHostFossilDriver();
    Registers r;
    r.SetAH(kFossilInitialise);
    r.DX = 3;
    // A marker value: if it is still there after the call, the driver did not touch BX.
    r.BX = 0x1234;
    fresh->Call(r);
    if (row.answers) {
      EXPECT_EQ(r.AX, 0x1954);
      EXPECT_EQ(r.BH(), 5);
      EXPECT_EQ(r.BL(), 0x0A);
    } else {
      // 0x0400 is the request itself, function 04 in AH and the untouched zero in AL.
      EXPECT_EQ(r.AX, 0x0400) << "no driver answers: the record stays as it was";
      EXPECT_EQ(r.BX, 0x1234);
    }
  }
}

TEST_F(HostFossil, PortNumberPicksTheVariable) {
  SocketPairLine line;
  ScopedEnv zero("ULD_FOSSIL_0", "/nonexistent");
  ScopedEnv one("ULD_FOSSIL_1", line.endpoint());
  EXPECT_FALSE(Init(0));
  EXPECT_TRUE(Init(1));
  // The low byte of 0x0101 is 1, the port that has just answered, so this fails if the driver
  // looks at DL alone.
  EXPECT_FALSE(Init(0x0101)) << "DX with a high byte names no port";
}

TEST_F(HostFossil, StatusBitsOnASocket) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  EXPECT_EQ(Status(), 0x6008) << "a port not initialised: empty, room, no carrier";
  ASSERT_TRUE(Init());
  EXPECT_EQ(Status(), 0x6088) << "idle line with carrier";
  line.Send("x");
  EXPECT_EQ(Status(), 0x6188) << "input waiting";
  // Comparing AX rather than AL also requires AH to be zero when a byte is delivered.
  EXPECT_EQ(Call(kFossilReceive).AX, 'x');
  EXPECT_EQ(Status(), 0x6088);
  line.Send("y");
  line.HangUp();
  // The mask keeps input waiting (0x0100) and carrier (0x0080). A hang-up clears the second at
  // once but must not lose bytes that arrived before it.
  EXPECT_EQ(Status() & 0x0180, 0x0100) << "carrier gone, the byte still waiting";
  EXPECT_EQ(Call(kFossilReceive).AX, 'y');
  EXPECT_EQ(Status() & 0x0188, 0x0008);
}

TEST_F(HostFossil, TransmitAndPurgeInput) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  for (char c : std::string("hi\xFF")) Call(kFossilTransmit, static_cast<std::uint8_t>(c));
  EXPECT_EQ(line.Received(), "hi\xFF") << "no telnet on a plain descriptor";
  line.Send("typed ahead");
  // Makes sure the bytes have arrived; otherwise the check after the purge would pass with nothing
  // to purge.
  ASSERT_TRUE(Status() & kFossilInputWaiting);
  Call(kFossilPurgeInput);
  EXPECT_FALSE(Status() & kFossilInputWaiting);
}

TEST_F(HostFossil, TransmitWithoutTheDriverStartedSendsNothing) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  Call(kFossilTransmit, 'a');
  EXPECT_EQ(line.Received(), "");
}

TEST_F(HostFossil, DeinitLeavesAnInheritedDescriptorOpenAndInheritable) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  Call(kFossilDeinitialise);  // the first request of a run: the port was never started
  ASSERT_TRUE(Init());
  Call(kFossilDeinitialise);
  EXPECT_TRUE(line.DoorEndInheritable());
  EXPECT_EQ(Status() & kFossilCarrier, 0) << "released";
  ASSERT_TRUE(Init()) << "taken back after the child";
  line.Send("z");
  EXPECT_EQ(Call(kFossilReceive).AX, 'z');
}

TEST_F(HostFossil, PtyIsRawWithoutHangupAndCarrierIsTheOtherSide) {
  PtyLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.slave_path());
  ASSERT_TRUE(Init());
  EXPECT_TRUE(line.SlaveRaw());
  EXPECT_FALSE(line.SlaveHangsUpOnClose());
  EXPECT_EQ(Status() & kFossilCarrier, kFossilCarrier);
  // With the usual terminal output processing the other side would read CR LF here, so a lone LF
  // shows that it is off.
  Call(kFossilTransmit, '\n');
  EXPECT_EQ(line.Received(), "\n") << "no output processing";
  Call(kFossilDeinitialise);
  // Checked again because giving the port back must not turn hang-up on close on again.
  EXPECT_FALSE(line.SlaveHangsUpOnClose());
  ASSERT_TRUE(Init());
  line.HangUp();
  EXPECT_EQ(Status() & kFossilCarrier, 0);
}

// One line code and the speed it must give. The top three bits of the code pick the speed: 0xA3 is
// 101 00011 and gives 2400, while 000 and 001 stand for the two fastest. The low five bits are
// 00011 in every row.
struct RateRow {
  std::uint8_t code;
  long speed;
};

// Found by GoogleTest when it prints a parameter. The code goes through int so that it is not
// written as a character, and the stream returns to decimal before the speed, or 2400 would read
// 960.
void PrintTo(const RateRow& row, std::ostream* os) {
  *os << "line code " << std::hex << int{row.code} << std::dec << " gives " << row.speed;
}

class HostFossilRate : public HostFossil, public ::testing::WithParamInterface<RateRow> {};

TEST_P(HostFossilRate, SetsTheSpeedOfThePty) {
  PtyLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.slave_path());
  ASSERT_TRUE(Init());
  Call(kFossilSetRate, GetParam().code);
  EXPECT_EQ(line.SlaveSpeed(), GetParam().speed);
  // Setting the rate rewrites terminal settings, so raw mode has to survive it.
  EXPECT_TRUE(line.SlaveRaw()) << "8 data bits, no parity";
}

INSTANTIATE_TEST_SUITE_P(Codes, HostFossilRate,
                         ::testing::Values(RateRow{0x43, 300}, RateRow{0x63, 600},
                                           RateRow{0x83, 1200}, RateRow{0xA3, 2400},
                                           RateRow{0xC3, 4800}, RateRow{0xE3, 9600},
                                           RateRow{0x03, 19200}, RateRow{0x23, 38400}));

TEST_F(HostFossil, TelnetOffersAndDoublesIac) {
  SocketPairLine line(true);
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  // Reading the offer here also takes it out of the way, so the next check sees only the
  // transmitted bytes.
  EXPECT_EQ(line.Received(), kTelnetOffer);
  Call(kFossilTransmit, 'a');
  Call(kFossilTransmit, 0xFF);
  Call(kFossilTransmit, 'b');
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(line.Received(),
            "a\xFF\xFF"
            "b");
}

TEST_F(HostFossil, TelnetIsNegotiatedAtTheFirstCallAndRelayedWhileAChildHasIt) {
  SocketPairLine line(true);
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  Call(kFossilDeinitialise);
  EXPECT_EQ(line.Received(), kTelnetOffer) << "offered before any child has the line";
  // The peer accepts all five offers. The s suffix keeps the NUL option bytes, which would
  // otherwise end the string. None of this may show up in what the child reads below.
  line.Send("\xFF\xFD\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFB\x03"s);
  // The child, on the descriptor it inherits, speaks and hears plain bytes.
  const int child = line.door_descriptor();
  EXPECT_TRUE(line.DoorEndInheritable());
  // The child writes one FF and the peer receives two, so the driver still stands between them
  // after the port is released.
  ASSERT_EQ(::write(child, "a\xFF", 2), 2);
  EXPECT_EQ(line.Received(), "a\xFF\xFF");
  // FF FF stands for one data byte FF and FF F1 is a NOP, so the child should read just b, FF, c.
  line.Send(
      "b\xFF\xFF\xFF\xF1"
      "c"s);
  char got[8] = {};
  pollfd p{child, POLLIN, 0};
  // The relay takes a moment, so the wait is bounded; a bare read could hang the test if nothing
  // came.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(::read(child, got, sizeof got))),
            "b\xFF"
            "c");
  // The door takes the line back: no second offer, and its own bytes go out as before.
  ASSERT_TRUE(Init());
  Call(kFossilTransmit, 0xFF);
  // A second offer would appear ahead of these two bytes.
  EXPECT_EQ(line.Received(), "\xFF\xFF");
}

TEST_F(HostFossil, TelnetTakesCommandsOutAndAnswersNegotiation) {
  SocketPairLine line(true);
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  line.Received();
  // The peer agrees to what was offered, asks for window size and terminal type, sends a
  // subnegotiation, a NOP, a doubled FF and text split by commands.
  line.Send("\xFF\xFD\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFB\x03"s +
            "\xFF\xFB\x1F\xFF\xFD\x18"s + "a\xFF\xF1"s + "b\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s +
            "c\xFF\xFF"s + "d\r\ne\r\0f"s);
  std::string data;
  while (Status() & kFossilInputWaiting) data += static_cast<char>(Call(kFossilReceive).AL());
  // Traced through: the NOP after a and the subnegotiation after b vanish, FF FF becomes one FF,
  // and both CR LF and CR NUL come out as a lone CR.
  EXPECT_EQ(data,
            "abc\xFF"
            "d\re\rf");
  // Replies that merely confirm an offer get no answer, which keeps the two sides from
  // acknowledging each other forever.
  EXPECT_EQ(line.Received(), "\xFF\xFE\x1F\xFF\xFC\x18")
      << "only the unknown options are answered: DONT NAWS, WONT TERMINAL-TYPE";
}

TEST_F(HostFossil, TelnetCommandSplitAcrossReads) {
  SocketPairLine line(true);
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  line.Received();
  // Ends in the middle of a command: the loop below must deliver x and hold the FF back until more
  // arrives.
  line.Send("x\xFF");
  std::string data;
  while (Status() & kFossilInputWaiting) data += static_cast<char>(Call(kFossilReceive).AL());
  line.Send("\xFD");
  // Makes the driver read the FD by itself, so that the command is spread over three reads: FF,
  // then FD, then the option 0x22.
  Status();
  line.Send("\x22y\r"s);
  while (Status() & kFossilInputWaiting) data += static_cast<char>(Call(kFossilReceive).AL());
  line.Send("\n");
  // The CR was already delivered, so the driver has to remember it between reads to recognise this
  // LF as its second half.
  EXPECT_FALSE(Status() & kFossilInputWaiting) << "the LF of a CR LF split over two reads";
  EXPECT_EQ(data, "xy\r");
  EXPECT_EQ(line.Received(), "\xFF\xFC\x22");  // WONT LINEMODE
}

TEST_F(HostFossil, IdlePollsKeepTheirAnswers) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  // A long run of polls with nothing arriving, so that any shortcut the driver takes for an idle
  // line would be in effect when the byte is sent.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Status(), 0x6088) << "poll " << i;
  line.Send("k");
  EXPECT_EQ(Status(), 0x6188) << "input that came during an idle stretch is seen at once";
  EXPECT_EQ(Call(kFossilReceive).AX, 'k');
}

TEST_F(HostFossil, UnknownFunctionLeavesTheRecord) {
  SocketPairLine line;
  ScopedEnv env("ULD_FOSSIL_0", line.endpoint());
  ASSERT_TRUE(Init());
  // The port is started first, so it is the function number alone that goes unanswered. The whole
  // record is compared, not just AX.
  Registers before = regs;
  before.SetAH(0x1B);
  regs = before;
  driver->Call(regs);
  EXPECT_EQ(regs, before);
}

}  // namespace
}  // namespace platform
