/*
 * Checks the text form of a run record on strings alone, with no door or file. One test formats a
 * record and parses it back. The other parses damaged text and expects defaults or shortened
 * values, not a failure.
 */
#include "door/run_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace door {
namespace {

TEST(RunRecord, ReadsBackWhatItWrites) {
  RunRecord record;
  // The largest 16-bit number and a name of 35 characters, the length the parser cuts to, must
  // come back whole.
  record.user_number = 65535;
  record.caller_name = std::string(35, 'N');
  record.upload_dir = "C:\\UP\\";
  record.pending_count = 19;
  record.pending_kilobytes = 4321;
  record.counted = {"FOO.ZIP", "BAR.ARJ"};
  // Blanks and "=" inside the description must not be taken for separators.
  record.described = {{"BAR.ARJ", "Left behind, with blanks and = signs"}};
  const RunRecord back = ParseRunRecord(FormatRunRecord(record));
  EXPECT_EQ(back.user_number, 65535);
  EXPECT_EQ(back.caller_name, record.caller_name);
  EXPECT_EQ(back.upload_dir, "C:\\UP\\");
  EXPECT_EQ(back.pending_count, 19);
  EXPECT_EQ(back.pending_kilobytes, 4321);
  EXPECT_EQ(back.counted, record.counted);
  EXPECT_EQ(back.described, record.described);
}

// A run can die in the middle of rewriting its record, and anybody can write into the file:
// whatever it holds reads as a record within its widths.
TEST(RunRecord, DamagedTextReadsAsWhatCanBeTrusted) {
  struct Row {
    const char* name;
    std::string text;
    std::uint16_t user;
    std::string caller;
    std::uint16_t pending;
    std::vector<std::string> counted;
  };
  // A number that does not fit or has junk in it reads as 0: 70000 does not wrap to 4464, and
  // "4x2" does not give 4. A last line without an ending still counts. An escape character becomes
  // a blank, and a counted name is cut at 12 characters.
  const Row rows[] = {
      {"empty", "", 0, "", 0, {}},
      {"cut in a line", "ULD RUN\r\nUSER=42\r\nNAME=Joe Cal", 42, "Joe Cal", 0, {}},
      {"LF only", "USER=7\nPENDING=3\n", 7, "", 3, {}},
      {"number too big", "USER=70000\r\nPENDING=-1\r\n", 0, "", 0, {}},
      {"number with junk", "USER=4x2\r\n", 0, "", 0, {}},
      {"control characters", "NAME=Joe\x1b[2J\r\n", 0, "Joe [2J", 0, {}},
      {"name too long", "NAME=" + std::string(50, 'n') + "\r\n", 0, std::string(35, 'n'), 0, {}},
      {"counted names cut",
       "COUNTED=  A.ZIP  VERYLONGNAME.ZIP\r\n",
       0,
       "",
       0,
       {"A.ZIP", "VERYLONGNAME"}},
      {"unknown keys", "COLOUR=red\r\n=5\r\nUSER\r\n", 0, "", 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunRecord record = ParseRunRecord(row.text);
    EXPECT_EQ(record.user_number, row.user);
    EXPECT_EQ(record.caller_name, row.caller);
    EXPECT_EQ(record.pending_count, row.pending);
    EXPECT_EQ(record.counted, row.counted);
  }
}

}  // namespace
}  // namespace door
