// The ASCII control characters the door and the installer name, and case-insensitive comparison
// of ASCII text. The control characters are also the PC key codes of their keys (Ctrl-C,
// Backspace, Enter, Esc), as the keyboard gives them and a caller's terminal sends them.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::uint8_t kKeyExtended = 0;  // the first of the two codes of an extended key
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kDelete = 127;  // what most terminals send for Backspace

// `c` with a-z turned into A-Z; every other byte unchanged.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` are the same text but for the case of a-z.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace platform
