/*
 * Splits a log line into words and checks them one by one against a sent file's entry. The word
 * count is asserted first, as it guards the indexing after it.
 */
#include "tests/support/dsz_log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

std::vector<std::string> SplitAtBlanks(std::string_view line) {
  constexpr std::string_view kBlanks = " \r\n";
  std::vector<std::string> words;
  std::size_t at = 0;
  // Skipping blanks before each word means that none comes out empty: " S  10\r\n" gives "S" and
  // "10".
  while ((at = line.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    // A last word with no blank after it ends at the line's size.
    const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

void ExpectDszTokens(std::string_view line, std::uint32_t size, std::uint32_t rate,
                     const std::string& name) {
  SCOPED_TRACE(std::string(line));
  const std::vector<std::string> t = SplitAtBlanks(line);
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t[0], "S");
  EXPECT_EQ(t[1], std::to_string(size));
  EXPECT_EQ(t[2], std::to_string(rate));
  EXPECT_EQ(t[3], "bps");
  // The speed varies between runs, so only its form is checked: "240" passes, "2.5" does not.
  EXPECT_FALSE(t[4].empty() || t[4].find_first_not_of("0123456789") != std::string::npos)
      << "cps " << t[4];
  EXPECT_EQ(t[5], "cps");
  EXPECT_EQ(t[6], "0");
  EXPECT_EQ(t[7], "errors");
  EXPECT_EQ(t[8], "0");
  EXPECT_EQ(t[9], "4096");
  EXPECT_EQ(t[10], name);
  EXPECT_EQ(t[11], "-1");
}

}  // namespace testing_support
