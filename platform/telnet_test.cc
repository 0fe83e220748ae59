/*
 * Drives TelnetSide through its public calls: Offer gives the opening requests, Receive splits the
 * peer's bytes into data and replies, and Encode prepares bytes for the wire. Feed wraps Receive
 * so that a test can send a whole string. What has been agreed lives in the TelnetSide, so every
 * table row starts with a new one.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace platform {
namespace {

using std::string_literals::operator""s;

// The s suffix keeps the zero bytes: built from a plain literal, the string would stop at the
// first one, after two bytes.
const std::string kOffer = "\xFF\xFB\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFD\x03"s;

// Feeds `bytes` from the peer; answers the data, and the replies through `reply`.
std::string Feed(TelnetSide& side, const std::string& bytes, std::string* reply = nullptr) {
  std::deque<std::uint8_t> data;
  std::string answers;
  for (char c : bytes) side.Receive(static_cast<std::uint8_t>(c), data, answers);
  // Replaces what `reply` held, so a string used for several calls shows the last call's replies
  // alone.
  if (reply != nullptr) *reply = answers;
  return std::string(data.begin(), data.end());
}

TEST(TelnetSide, OffersOnceAndNegotiatesUntilAnswered) {
  TelnetSide side;
  EXPECT_FALSE(side.Negotiating());
  EXPECT_EQ(side.Offer(), kOffer);
  EXPECT_EQ(side.Offer(), "") << "a connection is offered to once";
  EXPECT_TRUE(side.Negotiating());
  std::string reply;
  // This answers four of the five requests in kOffer; the last, FF FD 03, stays open until the
  // refusal FF FC 03 below, which settles it just as consent would.
  Feed(side, "\xFF\xFD\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00"s, &reply);
  EXPECT_TRUE(side.Negotiating()) << "suppress-go-ahead from the peer is still asked for";
  Feed(side, "\xFF\xFC\x03"s, &reply);
  EXPECT_FALSE(side.Negotiating());
  EXPECT_EQ(reply, "") << "answers to our own offers are not answered again";
}

TEST(TelnetSide, EncodeDoublesIacAndSendsCrNulWhenThePeerRefusesBinary) {
  struct Case {
    const char* name;
    std::string answers;  // the peer's answers to the offer
    std::string bytes;
    std::string wire;
  };
  // FF is doubled in every row. A CR gets a NUL after a refusal unless LF follows: CR CR LF
  // becomes CR NUL CR LF, and a CR that ends the bytes gets one too.
  const Case cases[] = {
      {"binary agreed", "\xFF\xFD\x00"s, "a\xFF\r\r\nb\r"s, "a\xFF\xFF\r\r\nb\r"s},
      {"not answered yet", "", "\r\xFF"s, "\r\xFF\xFF"s},
      {"binary refused", "\xFF\xFE\x00"s, "a\xFF\r\r\nb\r"s, "a\xFF\xFF\r\0\r\nb\r\0"s},
      {"binary agreed, then stopped", "\xFF\xFD\x00\xFF\xFE\x00"s, "\rx"s, "\r\0x"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSide side;
    side.Offer();
    Feed(side, c.answers);
    EXPECT_EQ(side.Encode(c.bytes), c.wire);
  }
}

TEST(TelnetSide, AStreamGetsEveryDataByteAndKeysGetEnterOnce) {
  struct Case {
    const char* name;
    TelnetInput input;
    std::string answers;  // the peer's answers to the offer
    std::string wire;
    std::string data;
  };
  const std::string wire = "a\r\nb\r\0c\xFF\xFF\xFF\xF1\xFF\xFA\x18\x01\xFF\xF0\r"s + "\0\n"s;
  // All rows turn FF FF into one FF and drop FF F1 and the block from FF FA to FF F0. Keys reduce
  // CR LF to CR, yet the final CR NUL LF gives CR and LF, since the NUL has already completed the
  // pair.
  const Case cases[] = {
      {"keys", TelnetInput::kKeys, "", wire, "a\rb\rc\xFF\r\n"s},
      {"stream, NVT", TelnetInput::kStream, "\xFF\xFC\x00"s, wire, "a\r\nb\rc\xFF\r\n"s},
      {"stream, binary", TelnetInput::kStream, "\xFF\xFB\x00"s, wire, "a\r\nb\r\0c\xFF\r\0\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSide side(c.input);
    side.Offer();
    Feed(side, c.answers);
    EXPECT_EQ(Feed(side, c.wire), c.data);
  }
}

// A subnegotiation that never ends cannot swallow the caller's input: past its longest length it
// is dropped and the bytes after it are data again. One of exactly that length still ends as
// telnet says.
TEST(TelnetSide, AnEndlessSubnegotiationIsDroppedAndDataFollows) {
  const std::size_t longest = TelnetSide::kLongestSubnegotiation;
  struct Case {
    const char* name;
    std::string wire;
    std::string data;
  };
  // The length counts from after FF FA and includes the closing FF F0: 1 + (longest - 1) bytes use
  // it up, so "A" is data, while 1 + (longest - 3) + 2 just fits.
  const Case cases[] = {
      {"never ended", "\xFF\xFA\x18"s + std::string(longest - 1, 'x') + "A fine description\r"s,
       "A fine description\r"},
      {"ended in time", "\xFF\xFA\x18"s + std::string(longest - 3, 'x') + "\xFF\xF0ok\r"s,
       "ok\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSide side(TelnetInput::kKeys);
    EXPECT_EQ(Feed(side, c.wire), c.data);
  }
}

}  // namespace
}  // namespace platform
