#include "platform/console/internal/key_decoder.h"

#include "platform/console/keyboard.h"
#include "platform/text/ascii.h"

namespace platform {
namespace {

// A sequence longer than this is no key of any terminal: its bytes are dropped.
constexpr std::size_t kLongestSequence = 16;

// The scan code of a cursor or function key named by the last byte of its sequence; 0 when
// that byte names no key.
std::uint8_t ScanOfFinal(char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The scan code of the VT form ESC [ n ~; 0 when n names no key.
std::uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(kScanF1 + (n - 11));  // F1 .. F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(kScanF1 + 5 + (n - 17));  // F6 .. F10
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// The first number of a parameter text such as "1;5"; 0 when it starts with none.
int FirstNumber(std::string_view params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000) break;
  }
  return n;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  partial_.append(bytes);
  Decode();
}

void KeyDecoder::Flush() {
  skipping_ = false;
  while (!partial_.empty()) {
    // The Esc stands alone; whatever followed it is typed text.
    keys_.push_back(kEscape);
    partial_.erase(0, 1);
    Decode();
  }
}

std::uint8_t KeyDecoder::TakeKey() {
  if (keys_.empty()) return 0;
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Decode() {
  auto extended = [this](std::uint8_t scan) {
    // Sequences with a modifier (ESC [ 1 ; 5 A) give the plain key, as far as it has one.
    if (scan == 0) return;
    keys_.push_back(0);
    keys_.push_back(scan);
  };
  while (!partial_.empty()) {
    const auto first = static_cast<std::uint8_t>(partial_[0]);
    if (skipping_) {
      if (first >= 0x20 && first <= 0x3F) {  // more of its parameters
        partial_.erase(0, 1);
        continue;
      }
      skipping_ = false;
      if (first >= 0x40 && first <= 0x7E) {  // its final byte
        partial_.erase(0, 1);
        continue;
      }
    }
    if (first == 0) {
      // A lone 0 would be taken for the start of an extended key, and the next key for its
      // scan code.
      keys_.push_back(0);
      keys_.push_back(kScanCtrl2);
      partial_.erase(0, 1);
      continue;
    }
    if (first != kEscape) {
      keys_.push_back(first == kDelete ? kBackspace : first);
      partial_.erase(0, 1);
      continue;
    }
    if (partial_.size() < 2) return;  // Esc alone so far: more may follow
    const char intro = partial_[1];
    if (intro == 'O') {  // SS3: ESC O <final>
      if (partial_.size() < 3) return;
      extended(ScanOfFinal(partial_[2]));
      partial_.erase(0, 3);
      continue;
    }
    if (intro != '[') {  // Esc, then an ordinary key
      keys_.push_back(kEscape);
      partial_.erase(0, 1);
      continue;
    }
    if (partial_.size() < 3) return;
    if (partial_[2] == '[') {  // the Linux console's F1 .. F5: ESC [ [ A .. E
      if (partial_.size() < 4) return;
      const char letter = partial_[3];
      if (letter >= 'A' && letter <= 'E') {
        extended(static_cast<std::uint8_t>(kScanF1 + (letter - 'A')));
      }
      partial_.erase(0, 4);
      continue;
    }
    // CSI: parameter and intermediate bytes (20h .. 3Fh), then one final byte (40h .. 7Eh).
    std::size_t i = 2;
    while (i < partial_.size() && partial_[i] >= 0x20 && partial_[i] <= 0x3F) ++i;
    if (i > kLongestSequence) {
      // No terminal sends this: dropped whole, also the part still to come, so that the keys
      // do not depend on how the bytes were split into reads.
      partial_.erase(0, i);
      skipping_ = true;
      continue;
    }
    if (i == partial_.size()) return;
    const char final = partial_[i];
    if (final < 0x40 || final > 0x7E) {  // not a sequence after all
      keys_.push_back(kEscape);
      partial_.erase(0, 1);
      continue;
    }
    const std::string_view params = std::string_view(partial_).substr(2, i - 2);
    if (final == '~') {
      extended(ScanOfNumber(FirstNumber(params)));
    } else if (final == 'Z') {
      extended(kScanShiftTab);
    } else {
      extended(ScanOfFinal(final));
    }
    partial_.erase(0, i + 1);
  }
}

}  // namespace platform
