// Text helpers that the door and the installer share: trimming, case, padding, number
// conversion, words of a line and the ANSI colour sequence of a PC text attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/plain_text.h"

namespace common {

// `text` without leading and trailing characters of codes 0 to 32 (platform/text/plain_text.h).
using platform::TrimControl;
// `text` with a-z turned into A-Z; every other byte unchanged.
std::string UpperCase(std::string_view text);
// `text` cut at `width` characters.
std::string_view Cut(std::string_view text, std::size_t width);
// `text` filled up with blanks to `width` characters, or cut there.
std::string PadRight(std::string_view text, std::size_t width);
// `text` with blanks put in front up to `width` characters; a longer text is kept whole.
std::string PadLeft(std::string_view text, std::size_t width);

// The number conversion of switches and settings (platform::kDosNumber): leading and trailing
// blanks are ignored; an optional "+" or "-"; then decimal digits, or "$" and hexadecimal digits
// in either case; every other character makes the conversion fail. The value is computed in 32
// bits: a decimal value must not exceed 2147483647, a hexadecimal one must fit in 32 bits.
// Callers that hold 16 bits take the low 16 bits of `value`.
// On failure `value` is left unchanged and, when `error_pos` is given, it receives the position
// (from 1) of the first character that does not belong to a number.
bool ConvertNumber(std::string_view text, std::int32_t& value, std::size_t* error_pos = nullptr);

// The `n`-th word (from 1) of `line`; words are runs of characters other than blank and tab.
// `position` receives the index (from 1) of the word's first character, or the length of the
// line plus 1 when the line has fewer than `n` words (the result is then empty).
std::string_view NthWord(std::string_view line, std::uint16_t n, std::uint16_t& position);

// The ANSI sequence that sets the PC text attribute `attr` (blink, background, foreground),
// always starting with a reset: ESC "[0;40;1;31m" for attribute 12. Empty when `enabled` is
// false.
std::string ColourSequence(std::uint8_t attr, bool enabled);

}  // namespace common
