// The local key decoder (terminal bytes to PC key codes): whatever the terminal sends, the keys
// are valid PC keys (a 0 is always followed by the scan code of a key the decoder knows), the
// same however the bytes are split into reads, nothing is left unfinished after a flush, and
// a printable byte outside an escape sequence always comes through as itself.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console/internal/key_decoder.h"
#include "platform/console/keyboard.h"

namespace fuzzing {
namespace {

bool KnownScan(std::uint8_t scan) {
  using namespace platform;
  if (scan >= kScanF1 && scan <= kScanF10) return true;
  switch (scan) {
    case kScanCtrl2:
    case kScanShiftTab:
    case kScanHome:
    case kScanUp:
    case kScanPageUp:
    case kScanLeft:
    case kScanRight:
    case kScanEnd:
    case kScanDown:
    case kScanPageDown:
    case kScanInsert:
    case kScanDelete:
    case kScanF11:
    case kScanF12:
      return true;
    default:
      return false;
  }
}

std::string Keys(platform::KeyDecoder& decoder) {
  std::string keys;
  while (decoder.HasKey()) keys += static_cast<char>(decoder.TakeKey());
  return keys;
}

void CheckValidKeys(const std::string& keys, const std::string& bytes) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<std::uint8_t>(keys[i]);
    FUZZ_CHECK(key != 127, "the terminal's Backspace came through as 127");
    if (key != 0) continue;
    FUZZ_CHECK(i + 1 < keys.size() && KnownScan(static_cast<std::uint8_t>(keys[i + 1])),
               "keys " + Show(keys) + " from " + Show(bytes) + ": a 0 at " + std::to_string(i) +
                   " without the scan code of a known key");
    ++i;
  }
}

// Input: a byte choosing the size of the reads (1 to 16), then the terminal's bytes.
void DecodeKeys(FuzzInput& input) {
  const std::size_t read_size = input.Byte() % 16 + 1;
  const std::string bytes = input.Rest();

  platform::KeyDecoder whole;
  whole.Feed(bytes);
  whole.Flush();
  FUZZ_CHECK(!whole.Unfinished(), "unfinished after a flush");
  const std::string keys = Keys(whole);
  CheckValidKeys(keys, bytes);

  platform::KeyDecoder pieces;
  for (std::size_t at = 0; at < bytes.size(); at += read_size) {
    pieces.Feed(std::string_view(bytes).substr(at, read_size));
  }
  pieces.Flush();
  FUZZ_CHECK(Keys(pieces) == keys, "the keys depend on how the bytes were read: " + Show(bytes));

  // Printable bytes typed once no sequence is under way come through one for one, also
  // without a flush.
  std::string printable;
  for (char c : bytes) {
    if (c >= 32 && c <= 126) printable += c;
  }
  platform::KeyDecoder after;
  after.Feed(bytes);
  if (!after.Unfinished()) {
    Keys(after);
    after.Feed(printable);
    FUZZ_CHECK(!after.Unfinished() && Keys(after) == printable,
               "printable bytes lost after " + Show(bytes));
  }
  whole.Feed(printable);
  FUZZ_CHECK(Keys(whole) == printable, "printable bytes lost after a flush of " + Show(bytes));

  // Up to the first Esc every byte is a key of its own.
  const std::string plain = bytes.substr(0, bytes.find('\x1b'));
  std::string expected;
  for (char c : plain) {
    if (c >= 32 && c <= 126) expected += c;
  }
  std::string got;
  for (std::size_t i = 0; i < keys.size() && got.size() < expected.size(); ++i) {
    if (keys[i] >= 32 && keys[i] <= 126) got += keys[i];
  }
  FUZZ_CHECK(got == expected, "printable bytes before any Esc: " + Show(got));
}

}  // namespace

std::vector<std::string> Seeds() {
  // The key rows of the tests.
  const std::vector<std::string> rows = {
      "aZ ~",      "\r",        "\x7f",     "\b",        "\x03",     "\t",      "\x1b",
      "\x1b\x1b",  "\x1bx",     "\x1b[A",   "\x1b[B",    "\x1b[C",   "\x1b[D",  "\x1b[H",
      "\x1b[F",    "\x1bOA",    "\x1bOH",   "\x1b[1~",   "\x1b[7~",  "\x1b[4~", "\x1b[8~",
      "\x1b[2~",   "\x1b[3~",   "\x1b[5~",  "\x1b[6~",   "\x1bOP",   "\x1bOS",  "\x1b[11~",
      "\x1b[15~",  "\x1b[17~",  "\x1b[21~", "\x1b[23~",  "\x1b[24~", "\x1b[[A", "\x1b[[E",
      "\x1b[1;5A", "\x1b[3;2~", "\x1b[Z",   "\x1b[16~x", "\x1b[99~", "\x1bOx",  "a\x1b[Ab",
      "\x1b[",     "\x1b[1;",
  };
  std::vector<std::string> seeds;
  for (const std::string& row : rows) seeds.push_back(SeedWriter().Byte(0).Rest(row).bytes());
  seeds.push_back(SeedWriter().Byte(2).Rest("\x1b[" + std::string(40, '1') + "x").bytes());
  return seeds;
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::DecodeKeys)
