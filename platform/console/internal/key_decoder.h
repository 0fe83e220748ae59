// Turns the bytes that a terminal sends for keys into PC key codes: escape sequences of cursor
// and function keys become 0 followed by the PC scan code, the terminal's Backspace (127)
// becomes 8, a NUL (Ctrl-@, Ctrl-Space) becomes Ctrl-2 as the PC reports it (0, then scan code
// 03h), and an Esc that no sequence follows stays 27. No I/O: bytes in, keys out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

// The scan code of Ctrl-2, which the PC reports as an extended key (after a 0).
inline constexpr std::uint8_t kScanCtrl2 = 0x03;

class KeyDecoder {
 public:
  // Adds bytes read from the terminal; every complete key moves to the key queue.
  void Feed(std::string_view bytes);
  // True while the bytes end in the beginning of an escape sequence that may still go on, or
  // inside an overlong sequence that is being dropped.
  bool Unfinished() const { return !partial_.empty() || skipping_; }
  // No more bytes are coming for now: an unfinished sequence is taken as typed (Esc alone,
  // then its other bytes as keys); the rest of an overlong one is no longer waited for.
  void Flush();

  bool HasKey() const { return !keys_.empty(); }
  // The oldest key; 0 when there is none.
  std::uint8_t TakeKey();

 private:
  void Decode();

  std::string partial_;
  // The start of an overlong sequence was dropped: its remaining parameter bytes and its final
  // byte are dropped as they come.
  bool skipping_ = false;
  std::deque<std::uint8_t> keys_;
};

}  // namespace platform
