/*
 * Runs ConvertTransferLog on Bimodem logs built line by line and compares the DSZ-style log it
 * leaves byte for byte. TransferLog holds the door and the work file names for one test; a test
 * writes the sent files and the Bimodem log under the host directory, may change the run state,
 * converts, and reads the result back. A sent file has to exist before the conversion, because its
 * size is taken from disk and a line whose file cannot be opened is dropped.
 */
#include "door/transfer/bimodem/convert_transfer_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "door/door.h"
#include "door/transfer/bimodem/bimodem_work_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/dsz_log.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::ExpectDszTokens;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::SetHostMode;
using testing_support::WriteHostFile;

// A Bimodem log line: direction in column 12, rate in 31-35, name from column 43.
std::string BimodemLine(char direction, std::string_view rate, std::string_view name) {
  // The 42 blanks end just before column 43, so the name appended to them starts there. A rate
  // longer than five characters runs past column 35: the seven of "    0.0" put " 0.0" in columns
  // 34 to 37. The words after the name check that it ends at its first blank.
  std::string line(42, ' ');
  line.replace(0, 8, "21:45:30");
  line[11] = direction;
  line.replace(30, rate.size(), rate);
  return line + std::string(name) + " more columns";
}

// The converter is given DOS paths and the tests use host paths, so C:\BBS here and Host("BBS")
// must stay the same directory.
class TransferLog : public ::testing::Test, public DoorFixture {
 protected:
  TransferLog() {
    MakeHostDir(Host("BBS/TMP"));
    MakeHostDir(Host("FILES"));
    door = MakeDoor();
    files.BimodemLogFile = "C:\\BBS\\TMP\\BIMODEM.LOG";
    RunState& r = door->run();
    r.DszLogFile = "C:\\BBS\\DSZ.LOG";
    r.DszBaudRate = 2400;
  }
  void WriteBimodemLog(const std::string& content) {
    WriteHostFile(Host("BBS/TMP/BIMODEM.LOG"), content);
  }
  std::string DszLog() { return ReadHostFile(Host("BBS/DSZ.LOG")); }

  std::unique_ptr<Door> door;
  BimodemWorkFiles files;
};

// Of the nine lines only the first two are accounted. The others drop out by a zero rate, a
// read-only file (the converter opens for reading and writing), a small 's', a received file, a
// file that is gone, a line that ends at its direction column, and an empty line.
TEST_F(TransferLog, SentFilesBecomeDszLines) {
  WriteHostFile(Host("FILES/A.ZIP"), std::string(1234567, 'a'));
  WriteHostFile(Host("FILES/BIG.ZIP"), std::string(12345678, 'b'));
  WriteHostFile(Host("FILES/ZERO.ZIP"), "z");
  WriteHostFile(Host("FILES/RO.ZIP"), "r");
  SetHostMode(Host("FILES/RO.ZIP"), 0444);
  WriteHostFile(Host("FILES/LOWER.ZIP"), "l");
  WriteHostFile(Host("FILES/RECV.ZIP"), "r");
  WriteBimodemLog(BimodemLine('S', " 2345", "C:\\FILES\\A.ZIP") + "\r\n" +
                  BimodemLine('S', "  234", "C:\\FILES\\BIG.ZIP") + "\r\n" +
                  BimodemLine('S', "    0.0", "C:\\FILES\\ZERO.ZIP") + "\r\n" +
                  BimodemLine('S', " 2345", "C:\\FILES\\RO.ZIP") + "\r\n" +
                  BimodemLine('s', " 2345", "C:\\FILES\\LOWER.ZIP") + "\r\n" +
                  BimodemLine('R', " 2345", "C:\\FILES\\RECV.ZIP") + "\r\n" +
                  BimodemLine('S', " 2345", "C:\\FILES\\GONE.ZIP") + "\r\n" + "12345678901S\r\n" +
                  "\r\n");
  ConvertTransferLog(*door, files);
  // Seven and eight digits overflow the six-wide size field, which then grows instead of cutting
  // the number.
  EXPECT_EQ(DszLog(),
            "S 1234567  2400 bps 2345 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n"
            "S 12345678  2400 bps  234 cps   0 errors     0 4096 C:\\FILES\\BIG.ZIP -1\r\n");
  // Skipped lines are normal, so none of them may reach the activity log.
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
}

// A link planted at the log's name (in a node directory others may write) is replaced, never
// written through: the file it names stays as it was, and the log is a file of its own.
TEST_F(TransferLog, ALinkPlantedAtTheLogsNameIsReplacedNotFollowed) {
  // The converter creates a .DSZ file beside the log and moves it over the log's name. That
  // replaces the link itself, where opening the log's name for writing would have changed
  // VICTIM.DAT.
  WriteHostFile(Host("FILES/A.ZIP"), std::string(3000, 'a'));
  WriteHostFile(Host("VICTIM.DAT"), "somebody's own");
  std::filesystem::create_symlink(Host("VICTIM.DAT"), Host("BBS/DSZ.LOG"));
  WriteBimodemLog(BimodemLine('S', " 2345", "C:\\FILES\\A.ZIP") + "\r\n");
  ConvertTransferLog(*door, files);
  EXPECT_EQ(ReadHostFile(Host("VICTIM.DAT")), "somebody's own");
  EXPECT_FALSE(std::filesystem::is_symlink(Host("BBS/DSZ.LOG")));
  EXPECT_EQ(DszLog(), "S   3000  2400 bps 2345 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n");
  // rfind with position 0 returns 0 just when the name begins with .DSZ, so this finds a temporary
  // file that was not moved into place.
  for (const auto& entry : std::filesystem::directory_iterator(Host("BBS"))) {
    EXPECT_NE(entry.path().filename().string().rfind(".DSZ", 0), 0u) << "left: " << entry.path();
  }
}

// Size 5 becomes five blanks and the digit, rate 0 four blanks and the digit. Blank rate columns
// are not " 0.0", so the line still counts and its five blanks are copied between "bps" and "cps".
TEST_F(TransferLog, ShortLinesReadAsBlanksAndSmallNumbersArePadded) {
  WriteHostFile(Host("BBS/A.ZIP"), "12345");
  door->run().DszBaudRate = 0;
  // The rate columns are past the end of this line: they read as blanks.
  std::string line = BimodemLine('S', "", "A.ZIP");
  WriteBimodemLog(line + "\n");
  ConvertTransferLog(*door, files);
  EXPECT_EQ(DszLog(), "S      5     0 bps      cps   0 errors     0 4096 A.ZIP -1\r\n");
}

// One row of the width table; the sent file is made exactly `size` bytes long, because the
// converter reads the size from disk.
struct WidthRow {
  std::uint32_t size;
  std::uint32_t rate;    // the rate switch
  const char* cps;       // Bimodem's columns 31-35
  const char* expected;  // the whole line, before the name
};

// GoogleTest finds this by the namespace of WidthRow, so it must stay beside the struct; without
// it the trace would not show readable values.
void PrintTo(const WidthRow& row, std::ostream* os) {
  *os << row.size << " bytes at " << row.rate << " bps, cps \"" << row.cps << "\"";
}

// Example: 115200 has six digits and overflows its five-wide field, yet the blank before it
// remains. The cps "11520" fills all five columns, so a blank is added after "bps"; " 3840" brings
// its own.
TEST_F(TransferLog, EveryNumberStandsApartWhateverItsWidth) {
  // Sizes and rates that fit their fields keep the columns of a 7-wide size and a 6-wide rate.
  const WidthRow rows[] = {
      {999999, 2400, "  240", "S 999999  2400 bps  240 cps "},
      {999999, 38400, " 3840", "S 999999 38400 bps 3840 cps "},
      {999999, 115200, "11520", "S 999999 115200 bps 11520 cps "},
      {1000000, 2400, "  240", "S 1000000  2400 bps  240 cps "},
      {1000000, 38400, " 3840", "S 1000000 38400 bps 3840 cps "},
      {1000000, 115200, "11520", "S 1000000 115200 bps 11520 cps "},
      {12345678, 2400, "  240", "S 12345678  2400 bps  240 cps "},
      {12345678, 38400, " 3840", "S 12345678 38400 bps 3840 cps "},
      {12345678, 115200, "11520", "S 12345678 115200 bps 11520 cps "},
      {5, 4294967295u, "    1", "S      5 4294967295 bps    1 cps "},
  };
  for (const WidthRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    const std::string host = Host("FILES/F" + std::to_string(row.size) + ".ZIP");
    // Sizes repeat from row to row, so each big file is written only once.
    if (!HostExists(host)) WriteHostFile(host, std::string(row.size, 'f'));
    const std::string name = "C:\\FILES\\F" + std::to_string(row.size) + ".ZIP";
    door->run().DszBaudRate = row.rate;
    WriteBimodemLog(BimodemLine('S', row.cps, name) + "\r\n");
    // Each conversion replaces the log, so it holds this row's line alone.
    ConvertTransferLog(*door, files);

    const std::string line = DszLog();
    EXPECT_EQ(line, row.expected + std::string("  0 errors     0 4096 ") + name + " -1\r\n");
    ExpectDszTokens(line, row.size, row.rate, name);
  }
}

// The directory takes 73 characters, which leaves seven of the 80 for "\ABCDEF". Only a file with
// that cut name exists, so a line in the log shows that the cut name was also the one opened.
TEST_F(TransferLog, NameIsCutAfter80Characters) {
  std::string dir = "C:\\" + std::string(70, 'D');
  MakeHostDir(Host(std::string(70, 'D')));
  std::string name = dir + "\\ABCDEFGH.ZIP";  // 86 characters
  std::string cut = name.substr(0, 80);       // ...\ABCDEF
  WriteHostFile(Host(std::string(70, 'D') + "/ABCDEF"), "x");
  WriteBimodemLog(BimodemLine('S', " 1000", name) + "\r\n");
  ConvertTransferLog(*door, files);
  EXPECT_EQ(DszLog(), "S      1  2400 bps 1000 cps   0 errors     0 4096 " + cut + " -1\r\n");
}

// A Bimodem log without lines is not a failure: the new, empty log still replaces the old
// contents, so earlier downloads cannot be accounted twice.
TEST_F(TransferLog, EmptyBimodemLogGivesAnEmptyDszLog) {
  WriteHostFile(Host("BBS/DSZ.LOG"), "old contents");
  WriteBimodemLog("");
  ConvertTransferLog(*door, files);
  EXPECT_EQ(DszLog(), "");
}

// Without a Bimodem log the converter returns before it creates anything, so no DSZ log appears.
TEST_F(TransferLog, FailuresGoToTheActivityLogOnly) {
  ConvertTransferLog(*door, files);
  EXPECT_FALSE(HostExists(Host("BBS/DSZ.LOG")));
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  Bimodem <tm> LOG-file not created/in error\r\n");

  // The Bimodem log has to exist now, or the first message would come again before the missing
  // directory is reached.
  WriteBimodemLog("");
  door->run().DszLogFile = "C:\\NODIR\\DSZ.LOG";
  ConvertTransferLog(*door, files);
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  Bimodem <tm> LOG-file not created/in error\r\n"
            "07-Mar-90 21:45  Unable to create DSZ.LOG alike file\r\n");
  EXPECT_TRUE(console_output->empty());
}

}  // namespace
}  // namespace door
