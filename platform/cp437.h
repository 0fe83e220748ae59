// Code page 437, the character set of the PC text screen, shown on a Unicode terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace platform::cp437
