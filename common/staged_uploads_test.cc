#include "common/staged_uploads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace common {
namespace {

using testing_support::FillDisk;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::ScopedTmpfs;

// Every byte value once, the ones a line or a field could be cut at among them.
std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(ManifestLine, AnyNameComesBackByteForByte) {
  const StagedUpload rows[] = {
      {"U0001", 30000, "NEWGAME.ZIP"},
      {"U0002", 0, ""},
      {"U0003", 18446744073709551615u, "../../etc/passwd"},
      {"U0004", 7, "a b  c\r\nU0005 1 x *00000000"},
      {"U0005", 7, "%41%%"},
      {"U9999", 1, EveryByte()},
  };
  for (const StagedUpload& upload : rows) {
    const std::string line = ManifestLine(upload);
    SCOPED_TRACE(line);
    // One line of four words, whatever the name holds.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 3);
    const std::optional<StagedUpload> back = ParseManifestLine(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, upload);
  }
}

TEST(ManifestLine, LinesThatAreNotSoundAreRefused) {
  const std::string good = ManifestLine({"U0001", 5, "readme.txt"});
  std::string changed = good;
  changed[7] = '6';  // the length, the check sum left as it was
  const std::string rows[] = {
      "",
      good.substr(0, good.size() - 1),
      changed,
      // Well-formed, right check sums, but not a staging name: it could name something outside.
      ManifestLine({"../U1", 5, "x"}),
      ManifestLine({"u0001", 5, "x"}),
      ManifestLine({"MANIFEST", 5, "x"}),
      ManifestLine({"U00000001", 5, "x"}),
      ManifestLine({"", 5, "x"}),
  };
  for (const std::string& line : rows) {
    EXPECT_FALSE(ParseManifestLine(line).has_value()) << line;
  }
}

// A crash while a line was written leaves it cut anywhere: the lines before it all count, the
// cut one never does, and a line spoiled in the middle is skipped alone.
TEST(ReadManifestText, ATornLastLineIsIgnored) {
  const StagedUpload a{"U0001", 100, "A.ZIP"}, b{"U0002", 200, "B.ZIP"}, c{"U0003", 300, "C.ZIP"};
  const std::string whole = ManifestLine(a) + "\n" + ManifestLine(b) + "\n";
  const std::string last = ManifestLine(c) + "\n";
  for (std::size_t cut = 0; cut < last.size(); ++cut) {
    EXPECT_EQ(ReadManifestText(whole + last.substr(0, cut)), (std::vector<StagedUpload>{a, b}))
        << cut;
  }
  EXPECT_EQ(ReadManifestText(whole + last), (std::vector<StagedUpload>{a, b, c}));
  std::string spoiled = whole + last;
  spoiled[ManifestLine(a).size() + 3] ^= 1;
  EXPECT_EQ(ReadManifestText(spoiled), (std::vector<StagedUpload>{a, c}));
}

class Manifest : public ::testing::Test {
 protected:
  Manifest() { drives.Map('C', c.path()); }
  ScopedTempDir c;
  ScopedDrives drives;
};

TEST_F(Manifest, AppendedLinesAreReadBack) {
  MakeHostDir(c / ".ULDZM");
  StagingManifest manifest;
  ASSERT_TRUE(manifest.Create("C:\\.ULDZM").ok());
  const StagedUpload a{"U0001", 5, "one two"}, b{"U0002", 9, EveryByte()};
  EXPECT_TRUE(manifest.Append(a));
  EXPECT_TRUE(manifest.Append(b));
  EXPECT_EQ(ReadManifestText(ReadHostFile(c / ".ULDZM/MANIFEST")),
            (std::vector<StagedUpload>{a, b}));
  StagingManifest second;
  EXPECT_FALSE(second.Create("C:\\.ULDZM").ok()) << "one manifest a staging directory";
}

// A full disk: the line that does not fit is refused and leaves nothing behind, so that the
// lines after it, once there is room again, are read back.
TEST_F(Manifest, ALineThatDoesNotFitIsRefusedAndCutAway) {
  ScopedTmpfs small(c / "SMALL", 16 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  MakeHostDir(c / "SMALL/.ULDZM");
  StagingManifest manifest;
  ASSERT_TRUE(manifest.Create("C:\\SMALL\\.ULDZM").ok());
  const StagedUpload a{"U0001", 5, "A.ZIP"}, c_upload{"U0003", 7, "C.ZIP"};
  ASSERT_TRUE(manifest.Append(a));
  FillDisk(c / "SMALL/FILL");
  // Big enough to need a new block of the disk, which is full.
  EXPECT_FALSE(manifest.Append({"U0002", 6, std::string(6000, 'b')}));
  EXPECT_EQ(ReadHostFile(c / "SMALL/.ULDZM/MANIFEST"), ManifestLine(a) + "\n");
  std::filesystem::remove(c / "SMALL/FILL");
  EXPECT_TRUE(manifest.Append(c_upload));
  EXPECT_EQ(ReadManifestText(ReadHostFile(c / "SMALL/.ULDZM/MANIFEST")),
            (std::vector<StagedUpload>{a, c_upload}));
}

}  // namespace
}  // namespace common
