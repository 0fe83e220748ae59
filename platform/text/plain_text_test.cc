/*
 * Runs each text through both trimmers, and each number through both forms, so that a row shows
 * side by side where the rules differ. ParseNumber is judged by its result, by the value it leaves
 * behind and, for kDosNumber, by the error position.
 */
#include "platform/text/plain_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform {
namespace {

TEST(PlainText, Trimming) {
  struct Case {
    std::string text;
    std::string blanks;   // TrimBlanks
    std::string control;  // TrimControl
  };
  // The row with NUL bytes gives its length, 5, because a plain literal would end at the first
  // NUL. 21h is the lowest code that TrimControl keeps.
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" a b ", "a b", "a b"},
      {"\tx\t", "\tx\t", "x"},
      {" \r\n45 \r\n", "\r\n45 \r\n", "45"},
      {std::string("\0 7 \0", 5), std::string("\0 7 \0", 5), "7"},
      {"\x21x\x21", "\x21x\x21", "\x21x\x21"},
      {"\x7F y", "\x7F y", "\x7F y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.blanks) << '"' << c.text << '"';
    EXPECT_EQ(TrimControl(c.text), c.control) << '"' << c.text << '"';
  }
}

TEST(PlainText, NumberForms) {
  // ok_dos / ok_field: whether the text is a number of that form; values when it is.
  struct Case {
    const char* text;
    bool ok_dos;
    std::int32_t dos;
    std::size_t dos_error_pos;  // when not a number
    bool ok_field;
    std::int32_t field;
  };
  // "-2147483648" fails as a DOS number at position 11, where the last digit takes the magnitude
  // past 2147483647. "0000000000005" is 5 there, but its 13 digits exceed the ten of a field.
  const Case cases[] = {
      {"0", true, 0, 0, true, 0},
      {" 8 ", true, 8, 0, true, 8},
      {"+12", true, 12, 0, true, 12},
      {"-1", true, -1, 0, true, -1},
      {"2147483647", true, 2147483647, 0, true, 2147483647},
      {"-2147483647", true, -2147483647, 0, true, -2147483647},
      {"-2147483648", false, 0, 11, true, INT32_MIN},
      {"2147483648", false, 0, 10, false, 0},
      {"0000000000005", true, 5, 0, false, 0},
      {"12345678901", false, 0, 11, false, 0},
      {"$1F", true, 31, 0, false, 0},
      {"$ff", true, 255, 0, false, 0},
      {"-$10", true, -16, 0, false, 0},
      {"$FFFFFFFF", true, -1, 0, false, 0},
      {"$100000000", false, 0, 10, false, 0},
      {"$", false, 0, 2, false, 0},
      {"", false, 0, 1, false, 0},
      {"  ", false, 0, 3, false, 0},
      {"-", false, 0, 2, false, 0},
      {"--1", false, 0, 2, false, 0},
      {"1 2", false, 0, 2, false, 0},
      {"1a", false, 0, 2, false, 0},
      {"\t1", false, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 99, so finding it afterwards shows that a failed call wrote nothing.
    std::int32_t value = 99;
    std::size_t pos = 0;
    EXPECT_EQ(ParseNumber(c.text, kDosNumber, value, &pos), c.ok_dos) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok_dos ? c.dos : 99) << '"' << c.text << '"';
    if (!c.ok_dos) {
      EXPECT_EQ(pos, c.dos_error_pos) << '"' << c.text << '"';
    }
    value = 99;
    // Leaves out the position, so failing rows also cover the null `error_pos`.
    EXPECT_EQ(ParseNumber(c.text, kFieldNumber, value), c.ok_field) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok_field ? c.field : 99) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace platform
