/*
 * Stateless helpers for text, numbers and screen colours. Cut and NthWord hand back views into the
 * caller's text, which must outlive the result, while the case, padding and colour routines build
 * new strings. Number conversion is left to the platform parser.
 */
#include "common/text.h"

#include "platform/text/ascii.h"

namespace common {
namespace {

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = platform::AsciiUpper(c);
  return out;
}

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.substr(0, width);
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(Cut(text, width));
  out.resize(width, ' ');
  return out;
}

std::string PadLeft(std::string_view text, std::size_t width) {
  // Without this return the unsigned subtraction below would wrap for a longer text and ask for a
  // huge string.
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

bool ConvertNumber(std::string_view text, std::int32_t& value, std::size_t* error_pos) {
  return platform::ParseNumber(text, platform::kDosNumber, value, error_pos);
}

std::string_view NthWord(std::string_view line, std::uint16_t n, std::uint16_t& position) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    bool starts = !IsBlankOrTab(line[i]) && (i == 0 || IsBlankOrTab(line[i - 1]));
    // The count is already 1 when first compared, so n = 0 matches no word.
    if (starts && ++count == n) {
      std::size_t end = i;
      while (end < line.size() && !IsBlankOrTab(line[end])) ++end;
      position = static_cast<std::uint16_t>(i + 1);
      return line.substr(i, end - i);
    }
  }
  position = static_cast<std::uint16_t>(line.size() + 1);
  return {};
}

std::string ColourSequence(std::uint8_t attr, bool enabled) {
  if (!enabled) return {};
  // PC attributes have blue as 1 and red as 4, ANSI the reverse, so the order is swapped.
  // Attribute 0x9E gives blink, background 1 (44) and foreground 14 (1;33).
  static constexpr const char* kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  static constexpr const char* kForeground[16] = {"30",   "34",   "32",   "36",   "31",   "35",
                                                  "33",   "37",   "1;30", "1;34", "1;32", "1;36",
                                                  "1;31", "1;35", "1;33", "1;37"};
  std::string out = "\x1b[0";
  if ((attr & 0x80) != 0) out += ";5";
  out += ';';
  out += kBackground[(attr >> 4) & 0x07];
  out += ';';
  out += kForeground[attr & 0x0F];
  out += 'm';
  return out;
}

}  // namespace common
