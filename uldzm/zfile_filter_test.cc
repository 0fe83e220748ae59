#include "uldzm/zfile_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/crc32.h"
#include "tests/support/endpoints.h"
#include "tests/support/test_support.h"

namespace uldzm {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

TEST(ZmodemCheckSums, KnownValues) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);               // CRC-16/XMODEM
  EXPECT_EQ(common::Crc32("123456789"), 0xCBF43926u);  // CRC-32
}

TEST(ZfileNameFilter, EverythingButAZfileFramePassesUnchanged) {
  const std::string rows[] = {
      "plain text from the caller\r\n",
      std::string("**\x18"
                  "B0100000023be50\r\n\x11",
                  21),  // a hex ZRINIT
      std::string("*\x18"
                  "C\x0a\x00\x00\x00\x00",
                  8),  // a binary ZDATA header
      std::string("*\x18"
                  "C\x18\x44",
                  5),                                   // ZFILE with a bad escape
      std::string(5, '\x18') + std::string(5, '\x08'),  // the caller cancels
      "***",
  };
  for (const std::string& bytes : rows) {
    ZfileNameFilter filter;
    std::string out;
    for (char c : bytes) out += filter.Pass(std::string(1, c));  // one byte at a time
    out += filter.Flush();
    EXPECT_EQ(out, bytes) << testing::PrintToString(bytes);
    EXPECT_TRUE(filter.offers().empty());
  }
}

// Real lrzsz on both sides of the filter: the caller's sz sends names with paths, rz receives
// them under the staging names in its own directory, and nothing lands anywhere else.
TEST(ZfileNameFilter, RealRzGetsOnlyStagingNames) {
  ScopedTempDir top;
  const std::string caller = top / "caller/deep/er";
  const std::string staging = top / "a/b/staging";
  fs::create_directories(caller);
  fs::create_directories(staging);
  std::string evil(70000, '\0');
  for (std::size_t i = 0; i < evil.size(); ++i) evil[i] = static_cast<char>(i * 7 % 256);
  WriteHostFile(top / "caller/EVIL.TXT", evil);
  fs::create_directories(caller + "/sub");
  WriteHostFile(caller + "/sub/plain.zip", "zip contents\x18\x11\x13\xff");

  testing_support::SocketPairLine line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  platform::PeerRun sent;
  std::thread sender([&] {
    sent = platform::RunPeer({"sz", "-q", "-f", "../../EVIL.TXT", "sub/plain.zip"}, caller,
                             line.caller_descriptor(), nullptr, deadline);
  });
  ZfileNameFilter filter;
  const platform::PeerRun received =
      platform::RunPeer({"rz", "-vvv", "-b"}, staging, line.door_descriptor(), &filter, deadline);
  sender.join();

  EXPECT_EQ(sent.exit_code, 0) << sent.report;
  EXPECT_EQ(received.exit_code, 0) << received.report;
  ASSERT_EQ(filter.offers().size(), 2u);
  EXPECT_EQ(filter.offers()[0].sent, "../../EVIL.TXT");
  EXPECT_EQ(filter.offers()[0].length, evil.size());
  EXPECT_EQ(filter.offers()[1].sent, "sub/plain.zip");
  EXPECT_EQ(ReadHostFile(staging + "/" + filter.offers()[0].staged), evil);
  EXPECT_EQ(ReadHostFile(staging + "/" + filter.offers()[1].staged),
            "zip contents\x18\x11\x13\xff");
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(top.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 4u) << "two sent, two received, nothing else";
}

// The recorder hears of each file before rz can create it, and a file it refuses reaches rz as
// ".", which rz skips; the session goes on with the next file.
TEST(ZfileNameFilter, RealRzSkipsARefusedFileAndGoesOn) {
  ScopedTempDir top;
  const std::string caller = top / "caller";
  const std::string staging = top / "staging";
  fs::create_directories(caller);
  fs::create_directories(staging);
  WriteHostFile(caller + "/ONE.TXT", "first file");
  WriteHostFile(caller + "/TWO.TXT", std::string(50000, 'x'));
  WriteHostFile(caller + "/THREE.TXT", "third file");

  testing_support::SocketPairLine line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  platform::PeerRun sent;
  std::thread sender([&] {
    sent = platform::RunPeer({"sz", "-q", "ONE.TXT", "TWO.TXT", "THREE.TXT"}, caller,
                             line.caller_descriptor(), nullptr, deadline);
  });
  std::vector<std::string> existed_before;
  ZfileNameFilter filter([&](const ZfileNameFilter::Offer& offer) {
    if (fs::exists(staging + "/" + offer.staged)) existed_before.push_back(offer.staged);
    return offer.sent != "TWO.TXT";
  });
  const platform::PeerRun received =
      platform::RunPeer({"rz", "-vvv", "-b"}, staging, line.door_descriptor(), &filter, deadline);
  sender.join();

  EXPECT_EQ(received.exit_code, 0) << received.report;
  EXPECT_TRUE(existed_before.empty());
  ASSERT_EQ(filter.offers().size(), 3u);
  EXPECT_FALSE(filter.offers()[0].refused);
  EXPECT_TRUE(filter.offers()[1].refused);
  EXPECT_FALSE(filter.offers()[2].refused);
  EXPECT_EQ(ReadHostFile(staging + "/" + filter.offers()[0].staged), "first file");
  EXPECT_EQ(ReadHostFile(staging + "/" + filter.offers()[2].staged), "third file");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(staging)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{filter.offers()[0].staged, filter.offers()[2].staged}));
}

}  // namespace
}  // namespace uldzm
