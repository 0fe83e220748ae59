// Turns the bytes that a terminal sends for keys into PC key codes: escape sequences of cursor
// and function keys become 0 followed by the PC scan code, the terminal's Backspace (127)
// becomes 8, and an Esc that no sequence follows stays 27. No I/O: bytes in, keys out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

class KeyDecoder {
 public:
  // Adds bytes read from the terminal; every complete key moves to the key queue.
  void Feed(std::string_view bytes);
  // True while the bytes end in the beginning of an escape sequence that may still go on.
  bool Unfinished() const { return !partial_.empty(); }
  // No more bytes are coming for now: an unfinished sequence is taken as typed (Esc alone,
  // then its other bytes as keys).
  void Flush();

  bool HasKey() const { return !keys_.empty(); }
  // The oldest key; 0 when there is none.
  std::uint8_t TakeKey();

 private:
  void Decode();

  std::string partial_;
  std::deque<std::uint8_t> keys_;
};

}  // namespace platform
