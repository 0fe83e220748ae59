// Code page 437, the character set of the PC text screen, shown on a Unicode terminal, on a
// terminal of code page 437 itself, or in a readable ASCII form on any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// How a terminal shows the characters above 127 of code page 437, from its locale's code set.
enum class TerminalCharset {
  kUtf8,   // as their Unicode glyphs
  kCp437,  // as they are: the terminal's code set is code page 437
  kAscii,  // in a readable ASCII form (frames as + - = |, shading as . : #)
};

}  // namespace platform

namespace platform::cp437 {

// The Unicode code point of code-page-437 character `ch` as text: 128 to 255 become their
// glyphs (box lines, shading, accented letters, the small square 254); 0 to 127 keep their code,
// so control characters and ANSI sequences pass unchanged.
char32_t ToUnicode(std::uint8_t ch);

// The Unicode code point of what the PC screen shows for `ch` in a character cell: as ToUnicode,
// except that 1 to 31 and 127 are their pictures (smileys, arrows, the small house) and 0 is a
// blank. Never a control character.
char32_t CellGlyph(std::uint8_t ch);

// Appends `code` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// `bytes` with every character above 127 turned from code page 437 into UTF-8; bytes 0 to 127
// are kept as they are.
std::string Cp437ToUtf8(std::string_view bytes);

// A readable ASCII character for code-page-437 character `ch`: 0 to 127 keep their code; box
// corners, tees and crosses are "+", horizontal lines "-" (double "="), vertical lines "|", the
// shades ".", ":" and "#", blocks "#", the small square "*", accented letters their plain letter.
char ToAscii(std::uint8_t ch);

// `bytes` as terminal `charset` shows them: characters above 127 turned into UTF-8 or their
// ASCII form, or kept for a code page 437 terminal; bytes 0 to 127 are kept as they are.
std::string ForTerminal(std::string_view bytes, TerminalCharset charset);

}  // namespace platform::cp437
