// The caller's console against a recording FOSSIL driver and a typed-ahead keyboard: what the
// caller receives, what the local screen shows, and the line editor's keys.
#include "door/comm/caller_console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;

// Each test plays both ends of a door made by RemoteDoor: bytes queued in fossil.input are the
// caller's, keys queued in keyboard are the sysop's. What comes out is read from
// fossil.transmitted (the caller's side), console_output (the local screen) and fossil.Functions()
// (the driver requests in order). The editor tests need a script that ends in CR or LF or drops
// the carrier, because ReadCallerLine keeps polling until something ends the line.
class CallerConsole : public ::testing::Test, public CallerFixture {
 protected:
  // Queues bytes the caller sends.
  void CallerTypes(std::string_view bytes) {
    for (char c : bytes) fossil.input.push_back(static_cast<std::uint8_t>(c));
  }
};

TEST_F(CallerConsole, CallerTextGoesToTheCallerFirstThenTheScreen) {
  auto door = RemoteDoor();
  // 99 means that no send has been seen, so only the first 01h request records the screen's size.
  // A 0 at the end shows that the screen was still empty when "H" went out.
  std::size_t screen_at_first_send = 99;
  fossil.before_call = [&](const platform::Registers& r) {
    if (r.AH() == 0x01 && screen_at_first_send == 99) {
      screen_at_first_send = console_output->size();
    }
  };
  WriteCallerText(*door, "Hello\n\r");
  EXPECT_EQ(fossil.transmitted, "Hello\n\r");
  EXPECT_EQ(*console_output, "Hello\n\r");
  EXPECT_EQ(screen_at_first_send, 0u);
}

TEST_F(CallerConsole, LocalModeMakesNoDriverCall) {
  auto door = RemoteDoor();
  door->run().LocalMode = true;
  WriteCallerText(*door, "Hello");
  WriteLocalText(*door, "!");
  EXPECT_EQ(fossil.Functions(), "");
  EXPECT_EQ(*console_output, "Hello!");
}

TEST_F(CallerConsole, WithoutCarrierTheScreenStillShowsTheText) {
  auto door = RemoteDoor();
  fossil.carrier = false;
  WriteCallerText(*door, "ab");
  EXPECT_EQ(fossil.transmitted, "");
  // The carrier is tested again for each character: two characters give two status calls and no
  // 01h, and the text is not held back for later.
  EXPECT_EQ(fossil.Functions(), "03 03");
  EXPECT_EQ(*console_output, "ab");
}

TEST_F(CallerConsole, LocalKeyComesBeforeTheCaller) {
  auto door = RemoteDoor();
  keyboard.Type("L");
  CallerTypes("R");
  std::uint8_t key = 0;
  ASSERT_TRUE(ReadCallerKey(*door, key));
  EXPECT_EQ(key, 'L');
  EXPECT_EQ(fossil.Functions(), "") << "the port is not asked when a local key is there";
  // The keyboard is empty by now, so this call falls through to FossilReceiveChar.
  ASSERT_TRUE(ReadCallerKey(*door, key));
  EXPECT_EQ(key, 'R');
}

TEST_F(CallerConsole, ExtendedKeyIsZeroAndTakesTheWaitingKeysWithIt) {
  auto door = RemoteDoor();
  keyboard.Extended(0x48);
  keyboard.Type("xy");
  std::uint8_t key = 99;
  // An extended key counts as a key: the answer is true with key = 0, so a caller of ReadCallerKey
  // must not take 0 for "nothing came".
  ASSERT_TRUE(ReadCallerKey(*door, key));
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(keyboard.keys.empty());
}

TEST_F(CallerConsole, NoKeyAnywhere) {
  auto door = RemoteDoor();
  std::uint8_t key = 99;
  EXPECT_FALSE(ReadCallerKey(*door, key));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(keyboard.polls, 1);
  // These are the ten polls of FossilReceiveChar. With no input found it skips the carrier test,
  // which would be an eleventh status call.
  EXPECT_EQ(fossil.Count(0x03), 10);
}

TEST_F(CallerConsole, CallerPortIsPolledInLocalModeToo) {
  auto door = RemoteDoor();
  door->run().LocalMode = true;
  CallerTypes("c");
  std::uint8_t key = 0;
  // ReadCallerKey does not look at LocalMode; in local mode it is only the sending and the carrier
  // test of the editor that are left out.
  ASSERT_TRUE(ReadCallerKey(*door, key));
  EXPECT_EQ(key, 'c');
}

// --- The line editor -------------------------------------------------------------------------

struct LineRow {
  const char* name;
  std::string initial;
  std::string caller_keys;  // waiting at the port
  std::string result;
  std::string caller_gets;  // after the initial text
  std::string screen;       // after the initial text
};

void PrintTo(const LineRow& row, std::ostream* os) {
  *os << row.name;
}

class CallerLineEditor : public CallerConsole, public ::testing::WithParamInterface<LineRow> {};

TEST_P(CallerLineEditor, EditsTheLine) {
  const LineRow& row = GetParam();
  auto door = RemoteDoor();
  CallerTypes(row.caller_keys);
  CallerLine line = ReadCallerLine(*door, row.initial);
  EXPECT_FALSE(line.carrier_lost);
  EXPECT_EQ(line.text.str(), row.result);
  // ReadCallerLine puts the initial text into a PString<255> before showing it, so both sides see
  // the cut text.
  const std::string shown_initial = row.initial.substr(0, 255);
  EXPECT_EQ(fossil.transmitted, shown_initial + row.caller_gets);
  EXPECT_EQ(*console_output, shown_initial + row.screen);
}

const std::string k77(77, 'a');
// Three over the typing limit: "x" is refused at 80, four backspaces leave 76, the next "x" makes
// 77 and "y" is refused again.
const std::string k80(80, 'i');

// The two sides differ on a correction: the caller gets the key's own byte back (08h or 7Fh),
// while the screen gets "\b \b" to blank the character. Ignored keys are echoed to neither side.
INSTANTIATE_TEST_SUITE_P(
    Keys, CallerLineEditor,
    ::testing::Values(
        LineRow{"typing with a correction", "", "abc\bd\r", "abd", "abc\bd\n\r", "abc\b \bd\n\r"},
        LineRow{"delete works as backspace and is sent as itself", "", "ab\x7f\r", "a",
                "ab\x7f\n\r", "ab\b \b\n\r"},
        LineRow{"backspace on an empty line does nothing", "", "\b\b\x7fx\r", "x", "x\n\r",
                "x\n\r"},
        LineRow{"the initial text can be edited", "Old", "\b\bK\r", "OK", "\b\bK\n\r",
                "\b \b\b \bK\n\r"},
        LineRow{"an empty line is a line", "", "\r", "", "\n\r", "\n\r"},
        LineRow{"line feed ends the line too", "", "ok\n", "ok", "ok\n\r", "ok\n\r"},
        LineRow{"keys that are not text are ignored", "",
                std::string("a\tb\x01\x1b") + std::string(1, '\0') + "\x80\xFF" + "c\r", "abc",
                "abc\n\r", "abc\n\r"},
        LineRow{"the 78th key is ignored, backspace makes room", "", k77 + "bc\bd\r",
                k77.substr(0, 76) + "d", k77 + "\bd\n\r", k77 + "\b \bd\n\r"},
        LineRow{"a long initial text is shown whole and must shrink below 77", k80, "x\b\b\b\bxy\r",
                k80.substr(0, 76) + "x", "\b\b\b\bx\n\r", "\b \b\b \b\b \b\b \bx\n\r"},
        LineRow{"an initial text over 255 is cut", std::string(300, 'l'), "\r",
                std::string(255, 'l'), "\n\r", "\n\r"}));

TEST_F(CallerConsole, CarriageReturnPurgesTheLineFeedBehindIt) {
  auto door = RemoteDoor();
  CallerTypes("ab\r\nnext");
  CallerLine line = ReadCallerLine(*door, "");
  EXPECT_EQ(line.text, "ab");
  EXPECT_TRUE(fossil.input.empty());
  // Read from the left: 02h takes the CR, 03 0A is the purge with its carrier test, and 03 01
  // twice sends "\n" and "\r". The purge takes "next" along with the line feed.
  EXPECT_TRUE(fossil.Functions().ends_with(" 02 03 0A 03 01 03 01"))
      << fossil.Functions() << "\nafter the CR: the purge, then the line end";
}

TEST_F(CallerConsole, CarrierDropWhileWaiting) {
  auto door = RemoteDoor();
  CallerTypes("ab");
  keyboard.on_poll = [&](int poll) {
    // Polls 1 and 2 fetch "a" and "b", so at poll 5 the editor is waiting with an open line. It
    // notices the drop at the top of its next round.
    if (poll == 5) fossil.carrier = false;
  };
  CallerLine line = ReadCallerLine(*door, "");
  EXPECT_TRUE(line.carrier_lost);
  // The typed "ab" is not kept: the notice replaces it.
  EXPECT_EQ(line.text, CarrierLostText);
  EXPECT_EQ(line.text, "Not available, due to carrier lost");
  EXPECT_EQ(fossil.transmitted, "ab") << "no line end is written";
  EXPECT_EQ(*console_output, "ab");
}

TEST_F(CallerConsole, LocalModeIgnoresCarrierAndSendsNothing) {
  auto door = RemoteDoor();
  door->run().LocalMode = true;
  fossil.carrier = false;
  keyboard.Type("ok\b\bfine\r");
  CallerLine line = ReadCallerLine(*door, "");
  EXPECT_FALSE(line.carrier_lost);
  EXPECT_EQ(line.text, "fine");
  EXPECT_EQ(fossil.Count(0x01) + fossil.Count(0x0A), 0);
  // Two rub-outs take "ok" off the screen before "fine" is written.
  EXPECT_EQ(*console_output, "ok\b \b\b \bfine\n\r");
}

TEST_F(CallerConsole, CursorKeyIsIgnoredWithItsScanCode) {
  auto door = RemoteDoor();
  keyboard.Extended(0x4B);  // Left: 0, 4Bh ("K")
  keyboard.on_poll = [&](int poll) {
    // Poll 1 sees the 0, poll 2 the scan code and poll 3 the empty queue that ends the dropping.
    // Keys queued from the start would be thrown away with the scan code.
    if (poll == 5) keyboard.Type("z\r");  // after the poll that found nothing more
  };
  CallerLine line = ReadCallerLine(*door, "");
  EXPECT_EQ(line.text, "z");
  EXPECT_EQ(*console_output, "z\n\r");
}

TEST_F(CallerConsole, SysopAndCallerTypeIntoTheSameLine) {
  auto door = RemoteDoor();
  keyboard.Type("S");
  CallerTypes("c\r");
  CallerLine line = ReadCallerLine(*door, "");
  // The local keyboard is asked first in every round, so "S" comes before "c" although both were
  // waiting.
  EXPECT_EQ(line.text, "Sc");
  EXPECT_EQ(fossil.transmitted, "Sc\n\r") << "the caller sees what the sysop typed";
}

}  // namespace
}  // namespace door
