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
    for (char c : bytes) filter.Pass(std::string(1, c), out);  // one byte at a time
    filter.Flush(out);
    EXPECT_EQ(out, bytes) << testing::PrintToString(bytes);
    EXPECT_TRUE(filter.offers().empty());
  }
}

constexpr char kZdle = 0x18;
const std::string kZ(1, kZdle);  // ZDLE, for spelling frames

// ZDLE escaping of every control character, as the filter writes a renamed frame.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if ((static_cast<std::uint8_t>(c) & 0x60) == 0) {
      out += kZdle;
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Crc32Bytes(std::string_view covered) {
  const std::uint32_t crc = common::Crc32(covered);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return out;
}

// A binary header with a 32-bit check sum: ZPAD ZDLE 'C', the type, four flag bytes, the sum.
std::string Header32(std::uint8_t type) {
  const std::string header = {static_cast<char>(type), 0, 0, 0, 0};
  return "*" + kZ + "C" + Escaped(header + Crc32Bytes(header));
}

// A data subpacket ending in `end` (ZCRCW unless said) with its 32-bit check sum.
std::string Subpacket32(std::string_view data, char end = 'k') {
  return Escaped(data) + kZdle + end + Escaped(Crc32Bytes(std::string(data) + end));
}

// The data subpacket of a ZFILE frame: the name, NUL, the length and the rest of the info.
std::string FileInfo(std::string_view name, std::uint64_t length) {
  return std::string(name) + '\0' + std::to_string(length) + " 0 100644 0 1 " +
         std::to_string(length) + '\0';
}

// A ZFILE frame (header 4) for `name`, announcing `length` bytes.
std::string ZfileFrame(std::string_view name, std::uint64_t length) {
  return Header32(4) + Subpacket32(FileInfo(name, length));
}

// What the filter makes of everything it is given, read in the pieces cut at `cuts`.
std::string Filtered(ZfileNameFilter& filter, std::string_view bytes,
                     const std::vector<std::size_t>& cuts) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    filter.Pass(bytes.substr(from, cut - from), out);
    from = cut;
  }
  filter.Pass(bytes.substr(from), out);
  filter.Flush(out);
  return out;
}

// The ZFILE frame renamed wherever the reads cut it: the header, its data, a pad run before it
// and data after it, each split between two reads at every offset, and at every pair of offsets
// around the frame's start.
TEST(ZfileNameFilter, AFrameSplitAtAnyOffsetIsRenamedTheSame) {
  const std::string before = "rz\r**" + kZ + "B0100000023be50\r\n\x11***";
  const std::string after = "*" + kZ + "C\x0btail * data";
  const std::string frame = ZfileFrame("../UP LOAD.ZIP", 123456);
  const std::string stream = before + frame + after;
  const std::string expected =
      before + Header32(4) + Subpacket32(FileInfo("U0001", 123456)) + after;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    ZfileNameFilter filter;
    EXPECT_EQ(Filtered(filter, stream, {cut}), expected);
    ASSERT_EQ(filter.offers().size(), 1u);
    EXPECT_EQ(filter.offers()[0].sent, "../UP LOAD.ZIP");
    EXPECT_EQ(filter.offers()[0].length, 123456u);
  }
  for (std::size_t first = before.size() - 4; first <= before.size() + 4; ++first) {
    for (std::size_t second = first; second <= before.size() + 12; ++second) {
      SCOPED_TRACE(testing::Message() << "cuts at " << first << " and " << second);
      ZfileNameFilter filter;
      EXPECT_EQ(Filtered(filter, stream, {first, second}), expected);
      EXPECT_EQ(filter.offers().size(), 1u);
    }
  }
}

// A file's data as sz sends it: ZDLE-escaped subpackets full of pads, pads before ZDLE, and
// byte runs that begin like binary and hex headers (a ZFILE among them whose check sum fails).
// None of it is a frame to rename: it passes unchanged in blocks of any size.
TEST(ZfileNameFilter, EscapedDataWithPadLikeBytesPassesUnchanged) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 37 % 256);
  const std::string zfile_like = "*" + kZ + "C" + std::string("\x04\0\0\0\0", 5) + kZ + "G" + kZ +
                                 "G" + kZ + "G" + kZ + "G" + "NAME" + kZ + "@5" + kZ + "k" + kZ +
                                 "@" + kZ + "@" + kZ + "@" + kZ + "@";  // wrong check sum
  const std::string rows[] = {
      "*" + kZ + "A", "*" + kZ + "C\x04", "**" + kZ + "B04", "***" + kZ + kZ + kZ, zfile_like, "*",
      "*" + kZ,
  };
  std::string payload = data;
  for (const std::string& row : rows) payload += row + data.substr(0, 500);
  // A ZDATA header and the payload in escaped subpackets: each '*' stays, each ZDLE and
  // control byte is escaped, and the row bytes sit between them raw as well.
  std::string stream = Header32(10);
  for (std::size_t at = 0; at < payload.size(); at += 1024) {
    stream += Subpacket32(payload.substr(at, 1024), at + 1024 < payload.size() ? 'i' : 'h');
  }
  for (const std::string& row : rows) stream += row + Subpacket32(data.substr(0, 700), 'i');
  ASSERT_NE(stream.find("*" + kZ + "C\x04"), std::string::npos);
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    std::vector<std::size_t> cuts;
    for (std::size_t at = block; at < stream.size(); at += block) cuts.push_back(at);
    ZfileNameFilter filter;
    EXPECT_EQ(Filtered(filter, stream, cuts), stream);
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
  PeerRun sent;
  std::thread sender([&] {
    sent = RunPeer({"sz", "-q", "-f", "../../EVIL.TXT", "sub/plain.zip"}, caller,
                   line.caller_descriptor(), nullptr, deadline);
  });
  ZfileNameFilter filter;
  const PeerRun received =
      RunPeer({"rz", "-vv", "-b"}, staging, line.door_descriptor(), &filter, deadline);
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
  PeerRun sent;
  std::thread sender([&] {
    sent = RunPeer({"sz", "-q", "ONE.TXT", "TWO.TXT", "THREE.TXT"}, caller,
                   line.caller_descriptor(), nullptr, deadline);
  });
  std::vector<std::string> existed_before;
  ZfileNameFilter filter([&](const ZfileNameFilter::Offer& offer) {
    if (fs::exists(staging + "/" + offer.staged)) existed_before.push_back(offer.staged);
    return offer.sent != "TWO.TXT";
  });
  const PeerRun received =
      RunPeer({"rz", "-vv", "-b"}, staging, line.door_descriptor(), &filter, deadline);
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
