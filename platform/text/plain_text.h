// Typed and stored ASCII text: trimming, and whole numbers in the two forms the programs read.
// Both the door's readers (switches, drop files, settings) and the installer's number fields
// use these; the rules that differ between them are named here, once each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// `text` without the leading and trailing characters for which `strip` is true.
template <typename Strip>
constexpr std::string_view TrimWhere(std::string_view text, Strip strip) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && strip(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && strip(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// `text` without leading and trailing blanks; tabs and other control characters stay.
constexpr std::string_view TrimBlanks(std::string_view text) {
  return TrimWhere(text, [](unsigned char c) { return c == ' '; });
}

// `text` without leading and trailing characters of codes 0 to 32 (control characters and the
// blank).
constexpr std::string_view TrimControl(std::string_view text) {
  return TrimWhere(text, [](unsigned char c) { return c <= 32; });
}

// What a whole number may look like. Common to every form: leading and trailing blanks are
// ignored, then an optional "+" or "-", then at least one digit; any other character makes the
// text no number.
struct NumberForm {
  // "$" and hexadecimal digits in either case may stand for the digits; their value must fit in
  // 32 bits, and a value above 7FFFFFFFh stands for its 32-bit pattern, as under DOS.
  bool dollar_hex = false;
  // A decimal magnitude may be 2147483648 when the sign is "-" (the lowest 32-bit number);
  // otherwise it must not exceed 2147483647 whatever the sign.
  bool lowest_int32 = false;
  // At most this many characters after the sign; 0: any number (leading zeros included).
  std::size_t max_digits = 0;
};

// The number conversion of the door's switches, drop files and settings.
inline constexpr NumberForm kDosNumber{.dollar_hex = true, .lowest_int32 = false, .max_digits = 0};
// A number typed into one of the installer's number fields: one to ten decimal digits whose
// value fits in 32 bits.
inline constexpr NumberForm kFieldNumber{
    .dollar_hex = false, .lowest_int32 = true, .max_digits = 10};

// Reads `text` as a whole number of the form `form` into `value`. On failure `value` is left
// unchanged and, when `error_pos` is given, it receives the position (from 1) of the first
// character that does not belong to a number (for a text with too many digits: the first
// character after the sign).
bool ParseNumber(std::string_view text, const NumberForm& form, std::int32_t& value,
                 std::size_t* error_pos = nullptr);

}  // namespace platform
