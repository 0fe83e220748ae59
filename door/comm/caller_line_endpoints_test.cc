// The line editor on real endpoints through the host FOSSIL driver: a socket pair, a pty and
// telnet on a socket, with the caller at the far end.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "door/comm/caller_console.h"
#include "door/comm/fossil_port.h"
#include "door/comm/start_fossil_port.h"
#include "tests/support/caller_fixture.h"
#include "tests/support/endpoints.h"

namespace door {
namespace {

using namespace std::string_literals;
using testing_support::CallerEnd;
using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::PtyLine;
using testing_support::ScopedEnv;
using testing_support::SocketPairLine;

// Each test runs the door over a real line. MakeLine builds the caller's end, OnLine names it in
// ULD_FOSSIL_0 and starts the port, and the test then types with Send and reads with Received what
// came through. The fixture's fossil still records the requests, so driver calls can be counted
// next to the bytes on the line. CallerLineOnLine repeats the same editor tests for the three
// kinds, while the pty and telnet classes test what is particular to one of them.
enum class LineKind { kSocket, kPty, kTelnet };

void PrintTo(LineKind kind, std::ostream* os) {
  *os << (kind == LineKind::kSocket ? "socket pair" : kind == LineKind::kPty ? "pty" : "telnet");
}

// Telnet also runs over a socket pair; the flag tells SocketPairLine which of the two to be.
std::unique_ptr<CallerEnd> MakeLine(LineKind kind) {
  if (kind == LineKind::kPty) return std::make_unique<PtyLine>();
  return std::make_unique<SocketPairLine>(kind == LineKind::kTelnet);
}

// A remote door whose port 0 is the line, started as after the transfer.
class OnLine : public CallerFixture {
 public:
  explicit OnLine(LineKind kind)
      : line(MakeLine(kind)), endpoint("ULD_FOSSIL_0", line->endpoint()) {
    UseHostDriver();
    door = RemoteDoor();
    // Nothing from EndsWith means that the start-up returned without ending the run.
    EXPECT_EQ(EndsWith([&] { StartFossilPort(*door); }), std::nullopt);
    line->Received();  // a telnet peer gets the offers
    // The start-up leaves screen output and driver calls behind; both are cleared so that a test
    // counts its own alone.
    console_output->clear();
    fossil.calls.clear();
  }

  // The order of these members matters: `endpoint` is built from line->endpoint(), so `line` must
  // come first. Destruction runs backwards, so the door goes before the line it uses.
  std::unique_ptr<CallerEnd> line;
  ScopedEnv endpoint;
  std::unique_ptr<Door> door;
};

class CallerLineOnLine : public ::testing::TestWithParam<LineKind>, public OnLine {
 protected:
  // gtest sets the parameter before it builds the fixture, so GetParam can be used here.
  CallerLineOnLine() : OnLine(GetParam()) {}
};

TEST_P(CallerLineOnLine, TypingWithACorrection) {
  line->Send("abc\bd\r");
  CallerLine result = ReadCallerLine(*door, "");
  EXPECT_FALSE(result.carrier_lost);
  EXPECT_EQ(result.text, "abd");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x08d" would
  // be read as one character.
  EXPECT_EQ(line->Received(),
            "abc\x08"
            "d\n\r");
  EXPECT_EQ(*console_output,
            "abc\x08 \x08"
            "d\n\r");
}

TEST_P(CallerLineOnLine, LineFeedWaitingBehindTheReturnIsPurged) {
  line->Send("xy\r\n");
  EXPECT_EQ(ReadCallerLine(*door, "").text, "xy");
  EXPECT_FALSE(FossilInputReady(*door));
  line->Send("z\r");
  EXPECT_EQ(ReadCallerLine(*door, "").text, "z") << "no empty line from the line feed";
}

TEST_P(CallerLineOnLine, HangUpWhileTheEditorWaits) {
  line->Send("ab");
  keyboard.on_poll = [&](int poll) {
    // Polls 1 and 2 bring "a" and "b"; at poll 4 the editor has nothing to read, so the hang-up
    // loses no key.
    if (poll == 4) line->HangUp();  // after both keys, while nothing comes
  };
  CallerLine result = ReadCallerLine(*door, "Up");
  EXPECT_TRUE(result.carrier_lost);
  EXPECT_EQ(result.text, "Not available, due to carrier lost");
  EXPECT_EQ(*console_output, "Upab") << "no line end";
  EXPECT_EQ(fossil.Count(0x01), 4) << "U, p, a, b and nothing after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(Endpoints, CallerLineOnLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kPty, LineKind::kTelnet));

// --- Rates on a pty --------------------------------------------------------------------------

struct PtyRateRow {
  std::uint16_t rate;
  std::optional<std::uint8_t> code;  // none: no set-rate request
  long speed;                        // the pty was started at 2400
};

void PrintTo(const PtyRateRow& row, std::ostream* os) {
  *os << row.rate << " bps: ";
  // std::hex stays set on the stream, so std::dec has to follow; without it a speed of 2400 would
  // be printed as 960.
  if (row.code) {
    *os << "line code " << std::hex << int{*row.code} << std::dec;
  } else {
    *os << "no line code";
  }
  *os << ", tty at " << row.speed;
}

class PtyRate : public ::testing::TestWithParam<PtyRateRow>, public OnLine {
 protected:
  PtyRate() : OnLine(LineKind::kPty) {}
};

TEST_P(PtyRate, SetsTheLineSpeed) {
  FossilSetRate(*door, GetParam().rate);
  if (GetParam().code) {
    ASSERT_EQ(fossil.Functions(), "00");
    EXPECT_EQ(fossil.calls[0].before.AL(), *GetParam().code);
  } else {
    EXPECT_EQ(fossil.Functions(), "");
  }
  // The cast holds because PtyRate always builds its line with LineKind::kPty.
  EXPECT_EQ(static_cast<PtyLine&>(*line).SlaveSpeed(), GetParam().speed);
}

// The 2400 row ends at the speed the pty started with, so there only the request and its AL show
// that the rate was set. 115200 - 65536 = 49664, which has no code, so that row expects no request
// and the old speed.
const PtyRateRow kPtyRates[] =
    {
        {2400, 0xA3, 2400},          {19200, 0x03, 19200},
        {38400, 0x23, 38400},        {300, 0x43, 300},
        {9600, 0xE3, 9600},          {57600, std::nullopt, 2400},
        {49664, std::nullopt, 2400},  // 115200 in 16 bits
};

INSTANTIATE_TEST_SUITE_P(Table, PtyRate, ::testing::ValuesIn(kPtyRates));

// Building OnLine already runs StartFossilPort, so there is nothing left to call before the speed
// is read.
TEST(PtyStart, TheRateOfTheSecondSwitchIsSetAtStartUp) {
  struct Start : OnLine {
    Start() : OnLine(LineKind::kPty) {}
  } start;
  EXPECT_EQ(static_cast<PtyLine&>(*start.line).SlaveSpeed(), 2400);
}

// --- Telnet ----------------------------------------------------------------------------------

class TelnetCaller : public ::testing::Test, public OnLine {
 protected:
  TelnetCaller() : OnLine(LineKind::kTelnet) {}
};

TEST_F(TelnetCaller, ByteFFIsDoubled) {
  WriteCallerText(*door,
                  "a\xFF"
                  "b");
  // FFh introduces a command in telnet, so as data it must go out twice. The doubling belongs to
  // the line: the screen gets the byte once.
  EXPECT_EQ(line->Received(),
            "a\xFF\xFF"
            "b");
  EXPECT_EQ(*console_output,
            "a\xFF"
            "b");
}

TEST_F(TelnetCaller, CommandsAndNegotiationNeverReachTheEditor) {
  // Window size and terminal type offered, a NOP, a subnegotiation, an are-you-there, and the
  // Enter key as a telnet client sends it.
  line->Send(
      "\xFF\xFB\x1F\xFF\xFD\x18"
      "a\xFF\xF1"
      "b\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s +
      "\xFF\xF6"
      "c\r\n"s);
  CallerLine result = ReadCallerLine(*door, "");
  EXPECT_EQ(result.text, "abc");
  // Both offers are refused: DONT answers WILL 1Fh and WONT answers DO 18h. The other commands get
  // no reply, and only the three letters and the line end are echoed.
  EXPECT_EQ(line->Received(),
            "\xFF\xFE\x1F\xFF\xFC\x18"
            "abc\n\r"s);
  EXPECT_EQ(*console_output, "abc\n\r");
}

TEST_F(TelnetCaller, ReturnAndLineFeedEndOneLineEvenWhenTheyArriveApart) {
  line->Send("ab\r");
  EXPECT_EQ(ReadCallerLine(*door, "").text, "ab");
  // This line feed arrives after the first call has purged and returned, so the purge cannot catch
  // it. It must still count as part of the earlier Enter, or this call would return an empty line.
  line->Send("\ncd\r"s);
  EXPECT_EQ(ReadCallerLine(*door, "").text, "cd");
  // A telnet Enter may also be CR NUL; the zero must not show up in the next line.
  line->Send("ef\r"s + std::string(1, '\0'));
  EXPECT_EQ(ReadCallerLine(*door, "").text, "ef");
  line->Send("gh\r");
  EXPECT_EQ(ReadCallerLine(*door, "").text, "gh");
}

}  // namespace
}  // namespace door
