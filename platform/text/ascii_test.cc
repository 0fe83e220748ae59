/*
 * Checks that case folding touches the letters a to z and nothing beside them.
 */
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {
namespace {

struct CaseRow {
  const char* a;
  const char* b;
  bool equal;
};

// Must stay in the namespace of CaseRow, where PrintToString finds it by argument lookup.
std::ostream& operator<<(std::ostream& os, const CaseRow& row) {
  return os << "EqualsIgnoringCase(\"" << row.a << "\", \"" << row.b << "\") should be "
            << (row.equal ? "true" : "false");
}

TEST(Ascii, EqualsIgnoringCaseFoldsOnlyAToZ) {
  // "@" and "`", like "[" and "{", differ by 32 just as "A" and "a" do, so folding by that bit
  // alone would fail here.
  const CaseRow rows[] = {
      {"", "", true},         {"uld", "ULD", true}, {"Uld.Exe", "uLD.eXE", true},
      {"uld", "uld ", false},  // near misses: length, neighbours of the letters, code page 437
      {"@", "`", false},      {"[", "{", false},    {"\x84", "\x8E", false},
  };
  for (const CaseRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(EqualsIgnoringCase(row.a, row.b), row.equal);
  }
  EXPECT_EQ(AsciiUpper('a'), 'A');
  EXPECT_EQ(AsciiUpper('z'), 'Z');
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('A'), 'A');
}

}  // namespace
}  // namespace platform
