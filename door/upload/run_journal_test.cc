/*
 * Checks that journal text written with JournalLine comes back through Replay as the same history,
 * and that reading stops where it must. One full sample run, kRun, feeds most of the tests, whole
 * or by its single entries, so its order and indexes matter to them. No file is opened: the tests
 * work on strings alone, and RunJournal's own writing is not exercised here.
 */
#include "door/upload/run_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace door {
namespace {

// Adds the line end that JournalLine leaves off; Replay ignores a last line without one.
std::string Lines(const std::vector<std::vector<std::string>>& entries) {
  std::string text;
  for (const auto& fields : entries) text += JournalLine(fields) + "\n";
  return text;
}

// The tests below pick entries by index: 0 is the header, 3 the arrival and 4 its COUNTED entry. A
// new entry put in among the first five shifts them.
const std::vector<std::vector<std::string>> kRun = {
    {"JOURNAL", "1", "1467ADA5"},
    {"CALLER", "42", "Joe Caller"},
    {"UPLOADDIR", "C:\\UP\\"},
    {"ARRIVED", "FOO.ZIP", "20480", "2049", "131"},
    {"COUNTED", "FOO.ZIP", "20"},
    {"DESCRIBED", "FOO.ZIP", "100% new: tabs\tand %41 and \xB0\xB1 high bytes"},
    {"COPYING", "FOO.ZIP", ".ULD0A1B2C3D"},
    {"COPIED", "FOO.ZIP", ".ULD0A1B2C3D", "77", "12"},
    {"PLACING", "FOO.ZIP", "FOO.ZI0"},
    {"PLACED", "FOO.ZIP", "FOO.ZI0"},
    {"APPEND", "FOO.ZIP", "0", "0", "650", "FOO.ZI0      100% new"},
    {"RECORD", "325", "1", "20", "FOO.ZIP"},
    {"LANDED", "325"},
    {"DONE", "FOO.ZIP"},
};

TEST(RunJournal, ReadsBackEveryStepOfAnArrival) {
  const std::string text = Lines(kRun);
  JournalContents c = Replay(text);
  ASSERT_TRUE(c.valid);
  // Equality with the whole size shows that every line was accepted, the last one included.
  EXPECT_EQ(c.good_length, text.size());
  EXPECT_EQ(c.start_time, 0x1467ADA5u);
  EXPECT_EQ(c.user_number, 42);
  EXPECT_EQ(c.caller_name, "Joe Caller");
  EXPECT_EQ(c.upload_dir, "C:\\UP\\");
  ASSERT_EQ(c.arrivals.size(), 1u);
  const ArrivalHistory& a = c.arrivals[0];
  EXPECT_EQ(a.name, "FOO.ZIP");
  EXPECT_EQ(a.size, 20480u);
  EXPECT_EQ(a.device, 2049u);
  EXPECT_EQ(a.inode, 131u);
  EXPECT_TRUE(a.counted);
  EXPECT_EQ(a.kilobytes, 20);
  // The text holds a literal %41 that must return as those three characters and not as "A",
  // besides a tab, blanks and bytes above 127.
  EXPECT_EQ(a.description, "100% new: tabs\tand %41 and \xB0\xB1 high bytes");
  EXPECT_TRUE(a.copied);
  EXPECT_EQ(a.copy_name, ".ULD0A1B2C3D");
  EXPECT_EQ(a.copy_inode, 12u);
  EXPECT_EQ(a.stored, "FOO.ZI0");
  EXPECT_TRUE(a.placed);
  ASSERT_EQ(a.lines.count(0), 1u);
  EXPECT_EQ(a.lines.at(0).at, 650u);
  EXPECT_EQ(a.lines.at(0).line, "FOO.ZI0      100% new");
  EXPECT_TRUE(a.done);
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_TRUE(c.records[0].landed);
  EXPECT_EQ(c.records[0].names, std::vector<std::string>{"FOO.ZIP"});
}

// A line cut short by a crash, a changed byte, or an entry this door never writes ends the
// journal there: what came before stands, nothing after it is believed.
TEST(RunJournal, StopsAtTheFirstLineThatIsNotSound) {
  const std::string whole = Lines(kRun);
  const std::string head = Lines({kRun[0], kRun[1], kRun[2], kRun[3]});
  struct Row {
    const char* what;
    std::string tail;
  };
  std::string changed = JournalLine(kRun[4]);
  // Changed after sealing, so the check sum in the line no longer fits its text.
  changed[8] = 'X';
  // Two kinds of damage: some rows break the line or its seal, while the unknown entry, the
  // unknown arrival and 65536 (one above the 16-bit limit) are properly sealed and must be refused
  // for what they say.
  const Row rows[] = {
      {"torn line", JournalLine(kRun[4]).substr(0, 10)},
      {"line without its end", JournalLine(kRun[4])},
      {"a byte changed", changed + "\n"},
      {"unknown entry", JournalLine({"CREDIT", "FOO.ZIP", "999"}) + "\n"},
      {"step of an arrival never written down",
       JournalLine({"PLACED", "OTHER.ZIP", "OTHER.ZIP"}) + "\n"},
      {"count too wide for 16 bits", JournalLine({"COUNTED", "FOO.ZIP", "65536"}) + "\n"},
      {"blank field smuggled in", "COUNTED FOO.ZIP 20 extra *00000000\n"},
  };
  for (const Row& row : rows) {
    // The rest of the sound run follows each bad tail, and it holds the COUNTED and DONE entries.
    // Had Replay skipped the bad line and gone on, both flags below would be true. A tail without
    // a line end runs into the next line and spoils that one too.
    const JournalContents c = Replay(head + row.tail + whole.substr(head.size()));
    EXPECT_EQ(c.good_length, head.size()) << row.what;
    ASSERT_EQ(c.arrivals.size(), 1u) << row.what;
    EXPECT_FALSE(c.arrivals[0].counted) << row.what;
    EXPECT_FALSE(c.arrivals[0].done) << row.what;
  }
}

// The last two cases have sound seals. Version 2 is refused by the header check, and a CALLER
// ahead of the header stops the reading before the good header is reached.
TEST(RunJournal, OnlyAJournalOfThisDoorIsValid) {
  EXPECT_FALSE(Replay("").valid);
  EXPECT_FALSE(Replay("ULD RUN\r\nUSER=7\r\nPENDING=999\r\nPENDINGKB=65000\r\n").valid);
  EXPECT_FALSE(Replay(Lines({{"JOURNAL", "2", "1467ADA5"}})).valid);
  EXPECT_FALSE(Replay(Lines({{"CALLER", "7", "Mallory"}, {"JOURNAL", "1", "1467ADA5"}})).valid);
}

// A record that failed is cut away, and the next one may land at the same place: "landed"
// belongs to the last record announced there.
TEST(RunJournal, LandedMarksTheLastRecordAtItsPlace) {
  // Both records are alike in every field, so only their order tells them apart. The search runs
  // from the newest back; from the front it would mark the failed one.
  const JournalContents c = Replay(Lines({kRun[0],
                                          kRun[3],
                                          {"RECORD", "0", "1", "20", "FOO.ZIP"},
                                          {"RECORD", "0", "1", "20", "FOO.ZIP"},
                                          {"LANDED", "0"}}));
  ASSERT_EQ(c.records.size(), 2u);
  EXPECT_FALSE(c.records[0].landed);
  EXPECT_TRUE(c.records[1].landed);
}

TEST(RunJournal, EscapedFieldsNeverSplitALine) {
  // The explicit length 9 covers the text up to the 0x7F byte. The blank inside it would make an
  // extra field if it were not escaped, which the comparison at the end would show.
  const std::vector<std::string> fields = {"DESCRIBED", "A.ZIP",
                                           std::string("a\r\nb c\x1a%\x7f", 9)};
  // Besides line ends, 0x1A must not appear raw: DOS programs take it for the end of a text file.
  const std::string line = JournalLine(fields);
  EXPECT_EQ(line.find_first_of(std::string("\r\n\x1a\x7f", 4)), std::string::npos) << line;
  EXPECT_EQ(ParseJournalLine(line), fields);
}

}  // namespace
}  // namespace door
