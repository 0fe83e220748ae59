/*
 * Checks the door's formats byte by byte, with inputs built in memory, so no door, line or file is
 * needed. Two helpers lay out a configuration and a send list record at the offsets the readers
 * use; the other tests pass literal words, sizes and rates. The expected values pin the exact
 * limits and columns, so a change of layout shows up here.
 */
#include "uldzm/contract.h"

#include <gtest/gtest.h>

namespace uldzm {
namespace {

// The fields are padded with blanks while the bytes around them stay NUL, so the readers meet both
// kinds of filler. A smaller `size` imitates a file that was cut off.
std::string CfgWith(const std::string& upload, const std::string& log, const std::string& list,
                    std::size_t size = 655) {
  std::string cfg(size, '\0');
  auto put = [&](std::size_t at, const std::string& text) {
    std::string field = text;
    field.resize(80, ' ');
    // A field that starts past the end is left out, and one that crosses it is cut. With 210 bytes
    // the log field at 201 keeps 9 bytes, and the list field at 281 is not written at all.
    if (at < cfg.size())
      cfg.replace(at, std::min<std::size_t>(80, cfg.size() - at), field, 0,
                  std::min<std::size_t>(80, cfg.size() - at));
  };
  put(121, upload);
  put(201, log);
  put(281, list);
  return cfg;
}

TEST(CommandTail, TheDoorsTailGivesEveryValue) {
  TransferRequest r;
  std::string error;
  ASSERT_TRUE(ParseCommandTail(
      {"/\x10", "BIMODEM.DES", "/B", "2400", "/L", "2", "/T", "45", "/S", "1024000"}, r, error))
      << error;
  EXPECT_EQ(r.description_file, "BIMODEM.DES");
  EXPECT_EQ(r.rate, 2400u);
  EXPECT_EQ(r.port, 1);  // COM2
  EXPECT_EQ(r.minutes, 45u);
  EXPECT_EQ(r.byte_limit, 1024000u);
}

TEST(CommandTail, UnusableTailsAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> tails = {
      {},
      {"/B", "2400", "/T", "45", "/S", "100"},  // no port
      {"/L", "1", "/T", "45"},                  // no byte limit
      {"/L", "0", "/T", "45", "/S", "100"},     // no COM0
      {"/L", "1", "/T", "many", "/S", "100"},   // not a number
      {"/L", "1", "/T", "45", "/S", "-1"},      // negative
      {"/L", "1", "/T", "45", "/S"},            // value missing
  };
  // Fresh values for each tail keep a reason left by one case from satisfying the check in the
  // next.
  for (const auto& tail : tails) {
    TransferRequest r;
    std::string error;
    EXPECT_FALSE(ParseCommandTail(tail, r, error)) << testing::PrintToString(tail);
    EXPECT_FALSE(error.empty());
  }
}

TEST(TransferConfig, ThreeFieldsTrimmedAndTheUploadDirectoryEnded) {
  // The upload path is given in lower case and without its last backslash, so one comparison
  // covers both changes made to it.
  TransferConfig c = ReadTransferConfig(CfgWith(
      "c:\\bbs\\1467ada5", "C:\\BBS\\1467ADA5\\BIMODEM.LOG", "C:\\BBS\\1467ADA5\\BIMODEM.PTH"));
  EXPECT_EQ(c.upload_dir, "C:\\BBS\\1467ADA5\\");
  EXPECT_EQ(c.log_file, "C:\\BBS\\1467ADA5\\BIMODEM.LOG");
  EXPECT_EQ(c.send_list, "C:\\BBS\\1467ADA5\\BIMODEM.PTH");
  EXPECT_EQ(ReadTransferConfig(CfgWith("C:\\", "", "")).upload_dir, "C:\\");
  EXPECT_EQ(ReadTransferConfig(CfgWith("D:", "", "")).upload_dir, "D:");
  // A file that ends inside the log field: the send list is empty, the log cut.
  TransferConfig short_one = ReadTransferConfig(CfgWith("C:\\UP", "C:\\LOGFILE", "X", 210));
  EXPECT_EQ(short_one.upload_dir, "C:\\UP\\");
  EXPECT_EQ(short_one.log_file, "C:\\LOGFIL");
  EXPECT_EQ(short_one.send_list, "");
}

TEST(SendListRecords, PathsOfWholeRecordsInOrder) {
  auto record = [](const std::string& path) {
    // The eight flag characters fill offsets 0 to 7, which puts the path at offset 8 where the
    // reader looks for it.
    std::string r = "UNYNNYYY" + path;
    r.resize(248, ' ');
    return r;
  };
  // Three whole records end at 744, and the torn one brings the total to 944. A fourth would need
  // 992, so it is dropped although its path is complete.
  const std::string list = record("C:\\FILES\\A.ZIP") + record("") + record("C:\\FILES\\B.ARJ") +
                           record("C:\\FILES\\TORN.ZIP").substr(0, 200);
  EXPECT_EQ(ReadSendList(list), (std::vector<std::string>{"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ARJ"}));
}

TEST(ChooseDownloads, LimitsInListOrder) {
  struct Row {
    std::vector<std::uint32_t> sizes;
    std::uint32_t bytes, minutes, rate;
    std::vector<std::size_t> chosen;
  };
  // At 2400 bps an hour allows 864000 bytes, so in the rows with 60 minutes and a byte limit under
  // that, only the byte limit decides. The rows with one minute test the time limit instead.
  const Row rows[] = {
      {{12000, 30000}, 1000000, 60, 2400, {0, 1}},
      {{12000, 30000}, 30000, 60, 2400, {0}},     // the second would pass the byte limit
      {{12000, 30000}, 42000, 60, 2400, {0, 1}},  // exactly the limit
      {{12000, 30000}, 41999, 60, 2400, {0}},
      {{30000, 12000}, 40000, 60, 2400, {0}},           // 42000 would pass it
      {{30000, 50000, 5000}, 40000, 60, 2400, {0, 2}},  // a later, smaller one still goes
      {{12000, 30000}, 1000000, 1, 2400, {0}},          // 240 cps for 60 s: 14400 bytes
      {{14400}, 1000000, 1, 2400, {0}},
      {{14401}, 1000000, 1, 2400, {}},
      {{12000}, 1000000, 0, 2400, {}},          // no minutes left
      {{12000}, 0, 60, 2400, {}},               // no bytes left
      {{12000, 30000}, 1000000, 1, 0, {0, 1}},  // rate unknown: no time estimate
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChooseDownloads(row.sizes, row.bytes, row.minutes, row.rate), row.chosen)
        << testing::PrintToString(row.sizes) << " bytes " << row.bytes << " minutes " << row.minutes
        << " rate " << row.rate;
  }
}

TEST(LogLine, ColumnsTheDoorReads) {
  // String indexes are one less than the column numbers: column 12 is index 11, and the path in
  // column 43 starts at 42. Its 17 characters end at 58, so index 59 must be the blank before the
  // closing word.
  const std::string sent = LogLine('S', 12000, 1234, "C:\\FILES\\GAME.ZIP");
  EXPECT_EQ(sent.substr(0, 10), "     12000");
  EXPECT_EQ(sent[11], 'S');
  EXPECT_EQ(sent.substr(30, 5), " 1234");
  EXPECT_NE(sent.substr(33, 4), " 0.0");
  EXPECT_EQ(sent.substr(42, 17), "C:\\FILES\\GAME.ZIP");
  EXPECT_EQ(sent[59], ' ');

  const std::string failed = LogLine('R', 500, std::nullopt, "C:\\BBS\\1467ADA5\\BIG.BIN");
  EXPECT_EQ(failed[11], 'R');
  EXPECT_EQ(failed.substr(33, 4), " 0.0");
  EXPECT_EQ(failed.substr(42, 23), "C:\\BBS\\1467ADA5\\BIG.BIN");

  // Rates beyond five columns are capped; a rate of 0 is no failure.
  EXPECT_EQ(LogLine('S', 1, 12345678, "A").substr(30, 5), "99999");
  // The 0 here makes an optional that holds a value, unlike std::nullopt, so the line takes the
  // success branch and the rate is raised to 1. Indexes 33 to 36 then read " 1 c".
  EXPECT_EQ(LogLine('S', 1, 0, "A").substr(30, 5), "    1");
  EXPECT_NE(LogLine('S', 1, 0, "A").substr(33, 4), " 0.0");
}

}  // namespace
}  // namespace uldzm
