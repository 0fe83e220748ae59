// The fakes the door's tests rely on. The recording FOSSIL driver: the line it plays, what it
// records, and forwarding to another driver.
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include "platform/line/fossil.h"

namespace testing_support {
namespace {

using platform::Registers;

// Fills AH and AL and lets Call change the registers in place, so the returned copy is the
// driver's answer.
Registers Ask(FakeFossil& fossil, std::uint8_t function, std::uint8_t al = 0) {
  Registers r;
  r.SetAH(function);
  r.SetAL(al);
  fossil.Call(r);
  return r;
}

TEST(FakeFossil, PlaysTheLineItIsGiven) {
  FakeFossil fossil;
  // The carrier is the 80h bit of the low byte, so dropping it turns 88h into 08h below; waiting
  // input adds 0100h.
  EXPECT_EQ(Ask(fossil, 0x03).AX, 0x6088);
  fossil.carrier = false;
  fossil.input = {'a', 'b'};
  // Used up by one status call: the first answer lacks 4000h (2108h), the next has it again
  // (6108h).
  fossil.busy_status_calls = 1;
  EXPECT_EQ(Ask(fossil, 0x03).AX, 0x2108) << "busy once";
  EXPECT_EQ(Ask(fossil, 0x03).AX, 0x6108);
  EXPECT_EQ(Ask(fossil, 0x02).AX, 'a') << "the driver hands out bytes; carrier is the door's test";
  // 'b' is still waiting at this point, so the empty buffer shows that 0Ah discards input.
  Ask(fossil, 0x0A);
  EXPECT_TRUE(fossil.input.empty());
  // The carrier is still off here, and the byte is kept all the same.
  Ask(fossil, 0x01, 'x');
  EXPECT_EQ(fossil.transmitted, "x");
  Ask(fossil, 0x00, 0xA3);
  EXPECT_EQ(fossil.line_code, 0xA3);
  EXPECT_EQ(fossil.Functions(), "03 03 03 02 0A 01 00");
  EXPECT_EQ(fossil.Count(0x03), 3);
}

TEST(FakeFossil, InitAnswersLikeADriverOrNotAtAll) {
  FakeFossil fossil;
  Registers r = Ask(fossil, 0x04);
  EXPECT_EQ(r.AX, 0x1954);
  EXPECT_EQ(r.BX, 0x050A);
  EXPECT_TRUE(fossil.initialised);
  Ask(fossil, 0x05);
  EXPECT_FALSE(fossil.initialised);
  fossil.installed = false;
  Registers before;
  before.SetAH(0x04);
  // A recognisable BX shows that a driver that is not installed leaves the registers alone; the
  // call is recorded even so.
  before.BX = 0x1234;
  Registers after = before;
  fossil.Call(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(fossil.calls.back().before, before);
  EXPECT_EQ(fossil.calls.back().after, before);
}

TEST(FakeFossil, ForwardsAndRecordsBothSides) {
  FakeFossil line;
  line.input = {'q'};
  FakeFossil recorder;
  recorder.forward_to = &line;
  int seen = 0;
  recorder.before_call = [&](const Registers& r) { seen = r.AH(); };
  Registers r = Ask(recorder, 0x02);
  EXPECT_EQ(seen, 0x02);
  // The recorder's own input is empty, so 'q' can only have come from the driver behind it.
  EXPECT_EQ(r.AX, 'q');
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].before.AX, 0x0200);
  EXPECT_EQ(recorder.calls[0].after.AX, 'q');
  EXPECT_EQ(line.Functions(), "02");
  EXPECT_TRUE(recorder.transmitted.empty()) << "a forwarding fake plays no line of its own";
}

}  // namespace
}  // namespace testing_support
