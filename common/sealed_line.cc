/*
 * Adds a CRC-32 to a line of text and checks it on the way back, and turns a field into one word
 * and back. The reading functions give nothing as soon as a digit, a length or the sum is wrong.
 */
#include "common/sealed_line.h"

#include <cstdint>
#include <cstdio>

#include "common/crc32.h"

namespace common {
namespace {

std::string Hex(std::uint32_t value, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(value));
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsEscaped(std::uint8_t c) {
  return c <= ' ' || c == '%' || c >= 127;
}

}  // namespace

std::string SealedLine(std::string_view text) {
  return std::string(text) + " *" + Hex(Crc32(text), 8);
}

// The result points into `line`, so it is valid only as long as those characters are.
std::optional<std::string_view> OpenSealedLine(std::string_view line) {
  // The text may hold " *" itself, so the last one counts. Mark and digits make 2 + 8 = 10
  // characters.
  const std::size_t mark = line.rfind(" *");
  if (mark == std::string_view::npos || line.size() - mark != 10) return std::nullopt;
  const std::string_view text = line.substr(0, mark);
  std::uint32_t sum = 0;
  for (char c : line.substr(mark + 2)) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    sum = sum * 16 + static_cast<std::uint32_t>(d);
  }
  if (sum != Crc32(text)) return std::nullopt;
  return text;
}

std::string EscapeField(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // A plain char above 127 may be negative, and Hex would then write eight digits instead of
    // two.
    const auto c = static_cast<std::uint8_t>(ch);
    if (IsEscaped(c)) {
      out += '%';
      out += Hex(c, 2);
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must exist: in "A%4" i is 1, and 1 + 2 reaches the size 3, so it is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (IsEscaped(static_cast<std::uint8_t>(c))) {
      return std::nullopt;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace common
