#include "platform/text/cp437.h"

namespace platform::cp437 {
namespace {

// Code page 437, characters 128 to 255.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The pictures that the PC screen shows for the control codes 0 to 31 (0 is a blank).
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
};

constexpr char16_t kHouse = 0x2302;  // 127

// Readable ASCII forms of the characters 128 to 255.
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"  // 80h: accented letters
    "EaAooouuyOUcLYPf"  // 90h
    "aiounNao?--?"
    "?!<>"               // A0h
    ".:#|++++++|+++++"   // B0h: shades, lines and their joins
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h: the last five are blocks
    "aBGpSsutFOOd8fen"   // E0h: Greek letters and signs
    "=+><||/~o..vn2* ";  // F0h: 254 is the small square, 255 a blank
static_assert(sizeof kAsciiHigh == 129);

}  // namespace

char32_t ToUnicode(std::uint8_t ch) {
  return ch < 0x80 ? char32_t{ch} : kHigh[ch - 0x80];
}

char32_t CellGlyph(std::uint8_t ch) {
  if (ch < 0x20) return kLow[ch];
  if (ch == 0x7F) return kHouse;
  return ToUnicode(ch);
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

char ToAscii(std::uint8_t ch) {
  return ch < 0x80 ? static_cast<char>(ch) : kAsciiHigh[ch - 0x80];
}

std::string ForTerminal(std::string_view bytes, TerminalCharset charset) {
  switch (charset) {
    case TerminalCharset::kUtf8:
      return Cp437ToUtf8(bytes);
    case TerminalCharset::kAscii: {
      std::string out(bytes);
      for (char& c : out) c = ToAscii(static_cast<std::uint8_t>(c));
      return out;
    }
    case TerminalCharset::kCp437:
      break;
  }
  return std::string(bytes);
}

}  // namespace platform::cp437
