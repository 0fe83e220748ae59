// Tests of the code page 437 table: text conversion and the glyphs of screen cells.
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace platform::cp437 {
namespace {

TEST(Cp437, CharactersAboveAsciiBecomeTheirGlyphs) {
  struct Case {
    std::uint8_t ch;
    const char* utf8;
  };
  // The last three rows lie below 128 and must come through unchanged, even Esc and 127, for which
  // CellGlyph gives pictures instead.
  const Case cases[] = {
      {128, "\u00C7"}, {154, "\u00DC"}, {158, "\u20A7"}, {176, "\u2591"}, {177, "\u2592"},
      {178, "\u2593"}, {179, "\u2502"}, {184, "\u2555"}, {190, "\u255B"}, {205, "\u2550"},
      {212, "\u2558"}, {213, "\u2552"}, {219, "\u2588"}, {225, "\u00DF"}, {254, "\u25A0"},
      {255, "\u00A0"}, {'A', "A"},      {0x1B, "\x1b"},  {0x7F, "\x7f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.ch))), c.utf8) << int{c.ch};
  }
}

TEST(Cp437, TextKeepsAnsiSequencesAndConvertsTheRest) {
  EXPECT_EQ(Cp437ToUtf8("\x1b[0;36m\xD5\xCD\xB8 \xFE Spawning\n\r"),
            "\x1b[0;36m\u2552\u2550\u2555 \u25A0 Spawning\n\r");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

TEST(Cp437, EveryHighCharacterIsADistinctPrintableCodePoint) {
  std::set<char32_t> seen;
  for (int ch = 128; ch <= 255; ++ch) {
    const char32_t u = ToUnicode(static_cast<std::uint8_t>(ch));
    // A0h is the first code after the control range 80h to 9Fh, and character 255 maps exactly to
    // it.
    EXPECT_GE(u, char32_t{0xA0}) << ch;
    seen.insert(u);
  }
  // A set drops duplicates, so 128 entries prove that no two characters share a code point.
  EXPECT_EQ(seen.size(), 128u);
}

TEST(Cp437, CellGlyphsAreNeverControlCodes) {
  struct Case {
    std::uint8_t ch;
    char32_t glyph;
  };
  const Case cases[] = {{0, U' '},       {1, U'\u263A'},  {16, U'\u25BA'},
                        {27, U'\u2190'}, {31, U'\u25BC'}, {127, U'\u2302'},
                        {' ', U' '},     {'z', U'z'},     {213, U'\u2552'}};
  for (const Case& c : cases) EXPECT_EQ(CellGlyph(c.ch), c.glyph) << int{c.ch};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int ch = 0; ch <= 255; ++ch) {
    const char32_t g = CellGlyph(static_cast<std::uint8_t>(ch));
    EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << ch;
  }
}

TEST(Cp437, Utf8EncodingOfEachLength) {
  // One code for each length from one to four bytes. U+2552 splits into 2h, 15h and 12h, giving E2
  // 95 92. The table's own characters need three bytes at most, so the last code alone reaches the
  // four-byte branch.
  const char32_t codes[] = {U'A', U'\u00C7', U'\u2552', U'\U0001F600'};
  const char* expected[] = {"A", "\xC3\x87", "\xE2\x95\x92", "\xF0\x9F\x98\x80"};
  for (int i = 0; i < 4; ++i) {
    std::string out;
    AppendUtf8(out, codes[i]);
    EXPECT_EQ(out, expected[i]) << i;
  }
}

}  // namespace
}  // namespace platform::cp437
