/*
 * Checks FoldedNames against expected answers and against a plain sorted set that is searched one
 * name after the other. A small table of cases fixes which spelling wins, a random run compares
 * the two after each step, and a large run makes the table grow and then look past many removed
 * slots.
 */
#include "platform/files/internal/folded_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>

namespace platform {
namespace {

// Folds by hand, so the reference does not lean on the comparison used by the class under test.
std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// What a listing of the directory gives: the exact name, else the smallest equal but for case.
std::optional<std::string> Listed(const std::set<std::string>& names, const std::string& name) {
  if (names.count(name)) return name;
  for (const std::string& candidate : names) {  // in byte order: the first is the smallest
    if (Folded(candidate) == Folded(name)) return candidate;
  }
  return std::nullopt;
}

TEST(FoldedNames, ExactNameFirstElseTheSmallestEqualButForCase) {
  FoldedNames names;
  for (const char* n : {"readme.txt", "README.TXT", "ReadMe.txt", "files.bbs", "A", "a"}) {
    names.Add(n);
  }
  struct Row {
    const char* asked;
    std::optional<std::string> found;
  };
  // Capitals sort below small letters, so of the three spellings "README.TXT" is the smallest,
  // then "ReadMe.txt", then "readme.txt".
  const Row rows[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "readme.txt"},
      {"Readme.Txt", "README.TXT"},
      {"FILES.BBS", "files.bbs"},
      {"FILES.BB", std::nullopt},
      {"FILES.BBSX", std::nullopt},
      {"a", "a"},
      {"A", "A"},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<std::string_view> got = names.Find(row.asked);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, row.found) << row.asked;
  }
  names.Remove("README.TXT");
  EXPECT_EQ(names.Find("README.TXT"), std::optional<std::string_view>("ReadMe.txt"));
  names.Remove("ReadMe.txt");
  names.Remove("readme.txt");
  EXPECT_EQ(names.Find("README.TXT"), std::nullopt);
  // Six names went in and three came out; "A" and "a" count as two.
  EXPECT_EQ(names.size(), 3u);
}

// Thousands of adds and removes, names colliding by case, against a plain set listed in order.
TEST(FoldedNames, AgreesWithAListingThroughAddsAndRemoves) {
  // The fixed seed gives the same steps on each run, so a failing step number can be reproduced.
  std::mt19937 random(7);
  const std::string letters = "aAbB.";
  auto name = [&] {
    std::string s;
    // One to four characters out of five allow 780 names, few enough for 20000 steps to hit the
    // same names, and their case variants, again and again.
    for (int i = 1 + static_cast<int>(random() % 4); i > 0; --i) s += letters[random() % 5];
    return s;
  };
  FoldedNames names;
  std::set<std::string> reference;
  for (int step = 0; step < 20000; ++step) {
    const std::string n = name();
    switch (random() % 3) {
      case 0:
        names.Add(n);
        reference.insert(n);
        break;
      case 1:
        names.Remove(n);
        reference.erase(n);
        break;
      default: {
        std::optional<std::string_view> got = names.Find(n);
        ASSERT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, Listed(reference, n))
            << "step " << step << " name " << n;
      }
    }
    ASSERT_EQ(names.size(), reference.size());
  }
}

TEST(FoldedNames, ManyNamesStayFindable) {
  FoldedNames names;
  // The table grows fourfold each time on the way, from 16 slots to 65536.
  for (int i = 0; i < 20000; ++i) names.Add("file" + std::to_string(i) + ".zip");
  // The removed names take 134445 bytes, exactly half of the 268890 stored. Compaction needs more
  // than half, so the 10000 removed marks stay and the lookups below must pass over those they
  // meet.
  for (int i = 0; i < 20000; i += 2) names.Remove("file" + std::to_string(i) + ".zip");
  for (int i = 0; i < 20000; ++i) {
    const std::string dos = "FILE" + std::to_string(i) + ".ZIP";
    if (i % 2 == 0) {
      ASSERT_EQ(names.Find(dos), std::nullopt) << dos;
    } else {
      const std::string host = "file" + std::to_string(i) + ".zip";
      ASSERT_EQ(names.Find(dos), std::optional<std::string_view>(host)) << dos;
    }
  }
}

}  // namespace
}  // namespace platform
