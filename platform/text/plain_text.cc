/*
 * Reads a number in one pass from the left: blanks are cut off both ends, one sign is taken, and
 * the digits build a magnitude that gets its sign last.
 */
#include "platform/text/plain_text.h"

namespace platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseNumber(std::string_view text, const NumberForm& form, std::int32_t& value,
                 std::size_t* error_pos) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  auto fail = [&](std::size_t at) {
    if (error_pos != nullptr) *error_pos = at + 1;
    return false;
  };

  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (form.max_digits != 0 && end - i > form.max_digits) return fail(i);
  // Held in 64 bits and checked after each digit, so one digit past the limit still fits and no
  // length of text can overflow it.
  std::uint64_t magnitude = 0;
  if (form.dollar_hex && i < end && text[i] == '$') {
    ++i;
    if (i == end) return fail(i);
    for (; i < end; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return fail(i);
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(d);
      if (magnitude > 0xFFFFFFFFull) return fail(i);
    }
  } else {
    const std::uint64_t highest = (form.lowest_int32 && negative) ? 2147483648ull : 2147483647ull;
    if (i == end) return fail(i);
    for (; i < end; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return fail(i);
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > highest) return fail(i);
    }
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Unsigned negation wraps, so 2147483648 needs no special case: it stays 80000000h, the lowest
  // number. For "-$10" the result is FFFFFFF0h, or -16.
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace platform
