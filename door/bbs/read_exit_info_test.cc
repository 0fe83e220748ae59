/*
 * Checks ReadExitInfo against records built byte by byte and written where the installed kind
 * looks for them. ExitInfoFields holds the values, and ExitInfoRecord lays them over a letter
 * pattern at the offsets the reader uses. The first test varies kind and values and reads each
 * field back, the second varies the name's count byte, and the third hands over absent or short
 * files and expects the fatal message. A row makes a new door after its files are written, so no
 * run state carries over from the row before.
 */
#include "door/bbs/read_exit_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::WriteHostFile;

// What the BBS would write into EXITINFO.BBS.
struct ExitInfoFields {
  // The defaults describe a remote caller with ANSI; a row changes just the fields it is about.
  std::uint16_t baud = 2400;
  std::string name = "Joe Caller";
  std::string city = "Utrecht";
  std::uint8_t attribute = 0x08;
  std::uint16_t time_limit = 60;
  std::uint16_t user_number = 17;
  std::uint16_t kilobytes = 1000;
};

// Low byte first, the order in which the reader's Word puts them together: 2400 = 0960h is stored
// as 60h 09h.
void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

// A record of `size` bytes filled with a pattern, so that a field read from the wrong place
// shows.
std::string ExitInfoRecord(const ExitInfoFields& f, std::size_t size) {
  std::string record(size, '\0');
  // The pattern has no zero bytes, so a wrong offset gives letters and not a plausible 0. Offset
  // 241, for one, would hold 'h' (241 % 26 = 7).
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>('a' + i % 26);
  PutWord(record, kExitInfoBaudRate, f.baud);
  record[kExitInfoName] = static_cast<char>(f.name.size());
  // Replaces as many bytes as it inserts, so the record keeps its size and later offsets stay put.
  // A name of 35 characters fills 242 to 276, right up to the city's count byte at 277; a longer
  // one would run into the city.
  record.replace(kExitInfoName + 1, f.name.size(), f.name);
  record[kExitInfoCity] = static_cast<char>(f.city.size());
  record.replace(kExitInfoCity + 1, f.city.size(), f.city);
  record[kExitInfoAttribute] = static_cast<char>(f.attribute);
  PutWord(record, kExitInfoTimeLimit, f.time_limit);
  PutWord(record, kExitInfoUserNumber, f.user_number);
  PutWord(record, kExitInfoKilobytes, f.kilobytes);
  return record;
}

class ReadExitInfoTest : public ::testing::Test, public testing_support::PreparedDoorFixture {};

TEST_F(ReadExitInfoTest, ExitInfoFieldsByBbsType) {
  struct Row {
    const char* what;
    std::uint8_t bbs_type;
    ExitInfoFields fields;
    // expected
    bool local;
    bool ansi;
    std::int32_t time_limit;
    std::uint32_t byte_limit;
  };
  ExitInfoFields remote;
  ExitInfoFields console = remote;
  console.baud = 0;
  ExitInfoFields no_ansi = remote;
  no_ansi.attribute = 0xF7;  // every bit but the ANSI bit
  ExitInfoFields limits = remote;
  // One record tests both fields at their top: the time limit is 65535 or -1 depending on the
  // kind, while the byte limit is 65535 * 1024 = 67107840 under both.
  limits.time_limit = 65535;
  limits.kilobytes = 65535;
  ExitInfoFields negative = remote;
  // The lowest value with the sign bit set, where the two readings lie furthest apart: -32768 and
  // 32768.
  negative.time_limit = 0x8000;
  const Row rows[] = {
      {"remote caller, Remote Access", 2, remote, false, true, 60, 1024000},
      {"remote caller, QuickBBS", 1, remote, false, true, 60, 1024000},
      {"caller at the console", 2, console, true, true, 60, 1024000},
      {"caller without ANSI", 2, no_ansi, false, false, 60, 1024000},
      {"Remote Access keeps 65535 unsigned", 2, limits, false, true, 65535, 67107840},
      {"QuickBBS reads 65535 as -1", 1, limits, false, true, -1, 67107840},
      {"QuickBBS reads 8000h as -32768", 1, negative, false, true, -32768, 1024000},
      {"Remote Access reads 8000h as 32768", 2, negative, false, true, 32768, 1024000},
  };
  MakeHostDir(Host("QUICKBBS"));
  for (const Row& row : rows) {
    config.SetBbsType(row.bbs_type);
    const std::size_t size = row.bbs_type == 1 ? kExitInfoSizeQuickBbs : kExitInfoSizeRemoteAccess;
    // QuickBBS reads from its master directory, Remote Access from the current one; the other
    // place holds a record that must not be read.
    ExitInfoFields decoy;
    decoy.name = "WRONG PLACE";
    WriteHostFile(Host(row.bbs_type == 1 ? "QUICKBBS/EXITINFO.BBS" : "BBS/EXITINFO.BBS"),
                  ExitInfoRecord(row.fields, size));
    // The decoy has the longer Remote Access length under both kinds, so reading it would succeed
    // and show up as a wrong name, not as a short file. Both places are rewritten for each row,
    // which replaces what the row before left there.
    WriteHostFile(Host(row.bbs_type == 1 ? "BBS/EXITINFO.BBS" : "QUICKBBS/EXITINFO.BBS"),
                  ExitInfoRecord(decoy, kExitInfoSizeRemoteAccess));
    auto door = MakeDoor();
    // Set against the outcome for a remote caller, so a false afterwards must come from the baud
    // rate.
    door->run().LocalMode = true;
    // ReadExitInfo clears this flag but does not set it; the rows with ANSI expect the true given
    // here to survive.
    door->run().AnsiColour = true;
    // No value means that the run did not end. The comparisons below make sense only after a
    // complete read, hence the assertion.
    ASSERT_EQ(EndsWith([&] { ReadExitInfo(*door); }), std::nullopt) << row.what;
    const RunState& r = door->run();
    EXPECT_EQ(r.LocalMode, row.local) << row.what;
    EXPECT_EQ(r.AnsiColour, row.ansi) << row.what;
    // For a caller with ANSI the reader leaves the text alone, so the new door's own value is
    // expected.
    EXPECT_EQ(door->run().ClearScreenText, row.ansi ? kAnsiClearScreen : "\x0c") << row.what;
    EXPECT_EQ(r.TimeLimit, row.time_limit) << row.what;
    EXPECT_EQ(r.ByteLimit, row.byte_limit) << row.what;
    EXPECT_EQ(r.CallerName, "Joe Caller") << row.what;
    EXPECT_EQ(r.CallerCity, "Utrecht") << row.what;
    EXPECT_EQ(r.UserNumber, 17) << row.what;
  }
}

TEST_F(ReadExitInfoTest, NamesTakeTheirCountByte) {
  struct Row {
    std::string name;
    int count;  // count byte as written
    std::string expected;
  };
  // 26 letters and 9 digits, exactly the field's width.
  const std::string n35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
  const Row rows[] = {
      {n35, 35, n35},           // all 35 characters
      {n35, 10, "ABCDEFGHIJ"},  // the count decides, not the bytes after it
      {n35, 200, n35},          // a count beyond the field stops at its end
      {"", 0, ""},
  };
  for (const Row& row : rows) {
    ExitInfoFields fields;
    fields.name = row.name;
    std::string record = ExitInfoRecord(fields, kExitInfoSizeRemoteAccess);
    // Written after the record is built, because ExitInfoRecord puts the name's true length here.
    // The count 200 goes through char as the byte C8h, which the reader takes as 200 again and
    // limits to 35.
    record[kExitInfoName] = static_cast<char>(row.count);
    WriteHostFile(Host("BBS/EXITINFO.BBS"), record);
    auto door = MakeDoor();
    ReadExitInfo(*door);
    EXPECT_EQ(door->run().CallerName, row.expected) << "count byte " << row.count;
    // The city lies directly behind the name's field and must not depend on the name's count.
    EXPECT_EQ(door->run().CallerCity, "Utrecht");
  }
}

TEST_F(ReadExitInfoTest, ExitInfoThatCannotBeReadEndsTheRun) {
  struct Row {
    const char* what;
    std::uint8_t bbs_type;
    std::size_t size;  // kNoFile: no file at all
  };
  // The largest size_t, which no record has; 0 is already in use for the empty file.
  constexpr std::size_t kNoFile = ~std::size_t{0};
  const Row rows[] = {
      {"missing, Remote Access", 2, kNoFile},
      {"missing, QuickBBS", 1, kNoFile},
      {"one byte short, Remote Access", 2, kExitInfoSizeRemoteAccess - 1},
      {"a QuickBBS record under Remote Access", 2, kExitInfoSizeQuickBbs},
      {"one byte short, QuickBBS", 1, kExitInfoSizeQuickBbs - 1},
      {"empty", 2, 0},
  };
  MakeHostDir(Host("QUICKBBS"));
  for (const Row& row : rows) {
    config.SetBbsType(row.bbs_type);
    const std::string path = Host(row.bbs_type == 1 ? "QUICKBBS/EXITINFO.BBS" : "BBS/EXITINFO.BBS");
    if (row.size != kNoFile) {
      // Cut from a complete record, so the bytes present are valid and the length alone is wrong.
      WriteHostFile(path, ExitInfoRecord({}, kExitInfoSizeRemoteAccess).substr(0, row.size));
    }
    auto door = Prepared();
    ExpectFatal(*door, &ReadExitInfo, "Error on EXITINFO.BBS", row.what);
    // Still in colour: nothing was taken from the file.
    EXPECT_TRUE(door->run().AnsiColour) << row.what;
    // The records written here hold baud rate 2400, which would have made this false had it been
    // taken over.
    EXPECT_TRUE(door->run().LocalMode) << row.what;
    // The next row may need the path to be free. Where no file was written the call fails, and its
    // result is ignored.
    std::remove(path.c_str());
  }
}
}  // namespace
}  // namespace door
