#include "uldzm/lrzsz_report.h"

#include <gtest/gtest.h>

namespace uldzm {
namespace {

// Reports as lrzsz 0.12.21 writes them (CRs kept).
TEST(SendReport, OnlyAFileWhoseEndWasAcknowledgedIsComplete) {
  const std::string report =
      "Sending: GAME.ZIP\n"
      "\rBytes Sent:   1024/  12000   BPS:395521   ETA 00:00  "
      "\rBytes Sent:  12000   BPS:14388692                        \n"
      "Sending: DOCS.ARJ\n"
      "sz: skipped: DOCS.ARJ\n"
      "Sending: BIG.BIN\n"
      "\rBytes Sent:   9216/ 100000   BPS:3250753  ETA 00:00  \r\n\r\nTransfer incomplete\n";
  const std::vector<FileReport> files = ReadSendReport(report);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "GAME.ZIP");
  EXPECT_TRUE(files[0].complete);
  EXPECT_EQ(files[0].bytes, 12000u);
  EXPECT_EQ(files[0].cps, 14388692u);
  EXPECT_EQ(files[1].name, "DOCS.ARJ");
  EXPECT_FALSE(files[1].complete);
  EXPECT_EQ(files[2].name, "BIG.BIN");
  EXPECT_FALSE(files[2].complete) << "progress is no end";
}

// sz -v names each file as it offers it and says at the end how the transfer went: a file went
// through when sz went on to the next one, or when the whole transfer was complete; one the
// receiver declined never did, nor did the one sz was sending when it ended otherwise.
TEST(SendReport, WithoutProgressAFileWentThroughWhenSzWentOn) {
  struct Row {
    const char* what;
    std::string report;
    std::vector<bool> complete;
  };
  const Row rows[] = {
      {"all sent", "Sending: A.ZIP\n\rSending: B.ZIP\n\r\nTransfer complete\n", {true, true}},
      {"the second declined",
       "Sending: A.ZIP\n\rSending: B.ZIP\nsz: skipped: B.ZIP\n\r\nTransfer complete\n",
       {true, false}},
      {"cut short in the second",
       "Sending: A.ZIP\n\rSending: B.ZIP\n\r\nTransfer incomplete\n",
       {true, false}},
      {"cut short before a word of the end", "Sending: A.ZIP\n", {false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<FileReport> files = ReadSendReport(row.report);
    ASSERT_EQ(files.size(), row.complete.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].complete, row.complete[i]) << files[i].name;
      EXPECT_FALSE(files[i].counted);
    }
  }
}

TEST(ReceiveReport, TheClosingLineWithEveryByteMakesAFileComplete) {
  const std::string report =
      "rz waiting to receive.\r                                                     \r"
      "Receiving: U0001\n"
      "\rBytes received:    1024/ 100000   BPS:2265278 ETA 00:00  "
      "\rBytes received:  100000/ 100000   BPS:15041973                \r\n"
      "\r                          \rReceiving: U0002\n"
      "\rBytes received:   40960/ 500000   BPS:9989140 ETA 00:00  "
      "Retry 0: Sender Canceled\nrz: U0002 removed.\n"
      "Receiving: U0003\n"
      "\rBytes received:     100/    200   BPS:10                \r\n"
      "\r\nTransfer incomplete\n";
  const std::vector<FileReport> files = ReadReceiveReport(report);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "U0001");
  EXPECT_TRUE(files[0].complete);
  EXPECT_EQ(files[0].bytes, 100000u);
  EXPECT_EQ(files[0].total, 100000u);
  EXPECT_EQ(files[0].cps, 15041973u);
  EXPECT_FALSE(files[1].complete);
  EXPECT_FALSE(files[2].complete) << "fewer bytes than announced";
}

}  // namespace
}  // namespace uldzm
