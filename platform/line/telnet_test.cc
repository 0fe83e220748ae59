#include "platform/line/telnet.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace platform {
namespace {

using std::string_literals::operator""s;

const std::string kOffer = "\xFF\xFB\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFD\x03"s;

// Feeds `bytes` from the peer; answers the data, and the replies through `reply`.
std::string Feed(TelnetSide& side, const std::string& bytes, std::string* reply = nullptr) {
  std::deque<std::uint8_t> data;
  std::string answers;
  for (char c : bytes) side.Receive(static_cast<std::uint8_t>(c), data, answers);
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

// Blocks as the relay reads them give what byte by byte gives, wherever a read ends: runs of
// plain data, 255 doubled, CR with LF, NUL or data after it, commands and a subnegotiation, in
// each way data is handed on.
TEST(TelnetSide, BlocksSplitAnywhereGiveWhatBytesGive) {
  const std::string wire =
      "plain\r\nrun\r\0x\r\ry\xFF\xFF\xFF\xFF\r\xFF\xF1z\xFF\xFA\x18\x01"
      "\xFF\xF0\r"s +
      std::string(300, 'q') + "\r\0\r\n\xFF\xFE\x03\r"s;
  struct Case {
    const char* name;
    TelnetInput input;
    std::string answers;  // the peer's answers to the offer
  };
  const Case cases[] = {
      {"keys", TelnetInput::kKeys, ""},
      {"stream, NVT", TelnetInput::kStream, "\xFF\xFC\x00"s},
      {"stream, binary", TelnetInput::kStream, "\xFF\xFB\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSide bytewise(c.input);
    bytewise.Offer();
    Feed(bytewise, c.answers);
    std::string expected_reply;
    const std::string expected = Feed(bytewise, wire, &expected_reply);
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut);
      TelnetSide side(c.input);
      side.Offer();
      Feed(side, c.answers);
      std::string data, reply;
      side.Receive(std::string_view(wire).substr(0, cut), data, reply);
      side.Receive(std::string_view(wire).substr(cut), data, reply);
      EXPECT_EQ(data, expected);
      EXPECT_EQ(reply, expected_reply);
    }
  }
}

// A long block encodes as byte by byte would: 255s and CRs among long plain runs, CR LF split
// from its LF at the block's end, in binary and in the NVT.
TEST(TelnetSide, EncodeOfLongBlocksMatchesBytewise) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919 + i / 13) % 256);
  bytes += "\r\n\r\r\xFF\r"s;
  for (const std::string& answers : {"\xFF\xFD\x00"s, "\xFF\xFE\x00"s}) {
    TelnetSide side;
    side.Offer();
    Feed(side, answers);
    std::string expected;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char b = bytes[i];
      expected += b;
      if (b == '\xFF') expected += b;
      if (b == '\r' && !side.SendsBinary() && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
        expected += '\0';
      }
    }
    EXPECT_EQ(side.Encode(bytes), expected);
    std::string appended = "kept";
    side.EncodeTo(bytes, appended);
    EXPECT_EQ(appended, "kept" + expected);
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
  const Case cases[] = {
      {"never ended", "\xFF\xFA\x18"s + std::string(longest - 1, 'x') + "A fine description\r"s,
       "A fine description\r"},
      {"ended in time", "\xFF\xFA\x18"s + std::string(longest - 3, 'x') + "\xFF\xF0ok\r"s, "ok\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSide side(TelnetInput::kKeys);
    EXPECT_EQ(Feed(side, c.wire), c.data);
  }
}

}  // namespace
}  // namespace platform
