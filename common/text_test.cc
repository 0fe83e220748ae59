/*
 * Checks the text helpers against tables of inputs and expected results, mostly at their edges:
 * empty text, limits of 32 bits, missing words and text longer than the width. Where a function
 * reports through a reference, the variable often starts at a value no row expects, so that both a
 * missing write and an unwanted one show up.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace common {
namespace {

TEST(Text, TrimControlRemovesCodesUpToBlankAtBothEnds) {
  // The length is given because the text begins with a NUL, at which a plain literal would end.
  EXPECT_EQ(TrimControl(std::string("\0\t 45 \r\n", 8)), "45");
  EXPECT_EQ(TrimControl(" a b "), "a b");
  EXPECT_EQ(TrimControl("\x21x\x21"), "\x21x\x21");  // 33 is kept
  EXPECT_EQ(TrimControl("   "), "");
}

TEST(Text, UpperCaseTouchesOnlyLetters) {
  EXPECT_EQ(UpperCase("@c:\\fd$$$$$$.tmp"), "@C:\\FD$$$$$$.TMP");
  // Bytes above 127 must pass through, which a conversion that follows the locale might not do.
  EXPECT_EQ(UpperCase("\x81\xe4z"), "\x81\xe4Z");
}

TEST(Text, PaddingAndCutting) {
  EXPECT_EQ(PadRight("AB", 4), "AB  ");
  EXPECT_EQ(PadRight("ABCDE", 4), "ABCD");
  EXPECT_EQ(PadLeft("7", 3), "  7");
  EXPECT_EQ(PadLeft("12345", 3), "12345");
}

struct NumberCase {
  const char* text;
  std::optional<std::int32_t> value;  // nothing = the conversion fails
};

TEST(Text, ConvertNumber) {
  // $FFFFFFFF fits in 32 bits and reads as -1, while decimal 2147483648 is one past the signed
  // maximum and fails. A leading tab fails too, since blanks alone are skipped.
  const NumberCase cases[] = {
      {"1", 1},
      {"  2400  ", 2400},
      {"+5", 5},
      {"-1", -1},
      {"0", 0},
      {"$10", 16},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"38400", 38400},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"1X", std::nullopt},
      {"X1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"1 2", std::nullopt},
      {"\t1", std::nullopt},
      {"$G", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    std::int32_t value = 12345;
    bool ok = ConvertNumber(c.text, value);
    EXPECT_EQ(ok, c.value.has_value());
    // A failed conversion must leave the 12345 set above untouched.
    EXPECT_EQ(value, c.value.value_or(12345));
  }
}

TEST(Text, ConvertNumberReportsWhereItStopped) {
  std::int32_t value = 0;
  std::size_t pos = 0;
  EXPECT_FALSE(ConvertNumber("25%", value, &pos));
  EXPECT_EQ(pos, 3u);
  EXPECT_FALSE(ConvertNumber("abc", value, &pos));
  EXPECT_EQ(pos, 1u);
}

TEST(Text, ConvertNumberKeepsLow16BitsForCallers) {
  std::int32_t value = 0;
  ASSERT_TRUE(ConvertNumber("65537", value));
  // 65537 is 0x10001, so its low 16 bits are 1.
  EXPECT_EQ(static_cast<std::uint16_t>(value), 1);
  ASSERT_TRUE(ConvertNumber("38400", value));
  // 38400 has bit 15 set, so as a signed 16-bit number it is 38400 - 65536 = -27136.
  EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)), -27136);
}

struct WordCase {
  const char* line;
  std::uint16_t n;
  const char* word;
  std::uint16_t position;
};

TEST(Text, NthWord) {
  // Where no word is found, the position is the length plus 1: "A  B" has 4 characters, so asking
  // for word 3 gives 5. Asking for word 0 ends the same way.
  const WordCase cases[] = {
      {"A  B", 2, "B", 4},
      {"A  B", 3, "", 5},
      {"A  B", 1, "A", 1},
      {"  \tprivateuploads", 1, "privateuploads", 4},
      {"UPLOADLOG c:\\logs\\up.log trailing", 2, "c:\\logs\\up.log", 11},
      {"KEY\tVALUE", 2, "VALUE", 5},
      {"", 1, "", 1},
      {"   ", 1, "", 4},
      {"ONE", 0, "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\" n " + std::to_string(c.n));
    std::uint16_t position = 999;
    EXPECT_EQ(NthWord(c.line, c.n, position), c.word);
    EXPECT_EQ(position, c.position);
  }
}

TEST(Text, ColourSequence) {
  struct Case {
    std::uint8_t attr;
    bool enabled;
    const char* sequence;
  };
  const Case cases[] = {
      {0x0C, true, "\x1b[0;40;1;31m"},
      {0x07, true, "\x1b[0;40;37m"},
      {0x9E, true, "\x1b[0;5;44;1;33m"},
      {0x70, true, "\x1b[0;47;30m"},
      {0x1F, true, "\x1b[0;44;1;37m"},
      {0x08, true, "\x1b[0;40;1;30m"},
      {0x0C, false, ""},
      {0x9E, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("attribute " + std::to_string(c.attr) + (c.enabled ? " on" : " off"));
    EXPECT_EQ(ColourSequence(c.attr, c.enabled), c.sequence);
  }
}

}  // namespace
}  // namespace common
