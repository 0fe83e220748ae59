// The terminal's key bytes turned into PC key codes.
#include "platform/console/internal/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string Hex(const std::vector<int>& keys) {
  std::string out;
  char buf[8];
  for (int k : keys) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", k);
    out += buf;
  }
  return out;
}

std::vector<int> Drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

struct KeyRow {
  std::string bytes;
  std::vector<int> keys;
};

void PrintTo(const KeyRow& row, std::ostream* os) {
  *os << "bytes";
  for (unsigned char c : row.bytes) *os << ' ' << std::hex << int{c};
  *os << " should give " << Hex(row.keys);
}

class KeyDecoderRows : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyDecoderRows, GivesPcKeys) {
  KeyDecoder d;
  d.Feed(GetParam().bytes);
  d.Flush();  // the bytes are all there is
  EXPECT_EQ(Hex(Drain(d)), Hex(GetParam().keys));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, KeyDecoderRows,
    ::testing::Values(
        KeyRow{"aZ ~", {'a', 'Z', ' ', '~'}}, KeyRow{"\r", {13}},
        KeyRow{"\x7f", {8}},                     // the terminal's Backspace is the PC Backspace
        KeyRow{"\b", {8}}, KeyRow{"\x03", {3}},  // Ctrl-C is a key, not a signal
        KeyRow{"\t", {9}}, KeyRow{std::string("\0H", 2), {0, 0x03, 'H'}},  // Ctrl-2, then H
        KeyRow{"\x1b", {27}}, KeyRow{"\x1b\x1b", {27, 27}},
        KeyRow{"\x1bx", {27, 'x'}},  // Esc, then an ordinary key
        KeyRow{"\x1b[A", {0, 0x48}}, KeyRow{"\x1b[B", {0, 0x50}}, KeyRow{"\x1b[C", {0, 0x4D}},
        KeyRow{"\x1b[D", {0, 0x4B}}, KeyRow{"\x1b[H", {0, 0x47}}, KeyRow{"\x1b[F", {0, 0x4F}},
        KeyRow{"\x1bOA", {0, 0x48}},  // application cursor mode
        KeyRow{"\x1bOH", {0, 0x47}}, KeyRow{"\x1b[1~", {0, 0x47}}, KeyRow{"\x1b[7~", {0, 0x47}},
        KeyRow{"\x1b[4~", {0, 0x4F}}, KeyRow{"\x1b[8~", {0, 0x4F}}, KeyRow{"\x1b[2~", {0, 0x52}},
        KeyRow{"\x1b[3~", {0, 0x53}}, KeyRow{"\x1b[5~", {0, 0x49}}, KeyRow{"\x1b[6~", {0, 0x51}},
        KeyRow{"\x1bOP", {0, 0x3B}}, KeyRow{"\x1bOS", {0, 0x3E}}, KeyRow{"\x1b[11~", {0, 0x3B}},
        KeyRow{"\x1b[15~", {0, 0x3F}}, KeyRow{"\x1b[17~", {0, 0x40}}, KeyRow{"\x1b[21~", {0, 0x44}},
        KeyRow{"\x1b[23~", {0, 0x85}}, KeyRow{"\x1b[24~", {0, 0x86}},
        KeyRow{"\x1b[[A", {0, 0x3B}},                                  // Linux console F1
        KeyRow{"\x1b[[E", {0, 0x3F}}, KeyRow{"\x1b[1;5A", {0, 0x48}},  // Ctrl-Up: the plain key
        KeyRow{"\x1b[3;2~", {0, 0x53}}, KeyRow{"\x1b[Z", {0, 0x0F}},
        KeyRow{"\x1b[16~x", {'x'}},  // no key of a PC: dropped whole
        KeyRow{"\x1b[99~", {}}, KeyRow{"\x1bOx", {}}, KeyRow{"a\x1b[Ab", {'a', 0, 0x48, 'b'}},
        KeyRow{"\x1b[", {27, '['}},  // cut short: typed as it came
        KeyRow{"\x1b[1;", {27, '[', '1', ';'}}));

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.Unfinished());
  d.Feed("[");
  EXPECT_TRUE(d.Unfinished());
  d.Feed("A");
  EXPECT_FALSE(d.Unfinished());
  EXPECT_EQ(Hex(Drain(d)), "00 48");
}

TEST(KeyDecoder, OverlongSequenceIsDropped) {
  KeyDecoder d;
  d.Feed("\x1b[" + std::string(40, '1'));
  EXPECT_TRUE(d.Unfinished());
  d.Flush();  // the rest of it never came
  d.Feed("x");
  EXPECT_EQ(Hex(Drain(d)), Hex({'x'}));
}

// Reads split a sequence anywhere; an overlong one is dropped through its final byte however
// it arrives, and typing goes on after it.
TEST(KeyDecoder, OverlongSequenceGivesTheSameKeysHoweverItIsRead) {
  const std::string bytes =
      "\x1b[" + std::string(40, '1') + "xy\x1b[" + std::string(15, ';') + "Az";
  for (std::size_t read_size : {std::size_t{1}, std::size_t{3}, std::size_t{17}, bytes.size()}) {
    KeyDecoder d;
    for (std::size_t at = 0; at < bytes.size(); at += read_size) {
      d.Feed(std::string_view(bytes).substr(at, read_size));
    }
    d.Flush();
    EXPECT_EQ(Hex(Drain(d)), Hex({'y', 'z'})) << "reads of " << read_size << " bytes";
  }
}

}  // namespace
}  // namespace platform
