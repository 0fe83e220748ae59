/*
 * Compares the banner's bytes on the console in local mode, then checks that a caller with colour
 * receives the same bytes as the console. Both cases take a door from Prepared, set the run's
 * values by hand and call ShowBanner directly, so no transfer is started.
 */
#include "door/transfer/show_banner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/door.h"
#include "door/prepare_run.h"
#include "platform/files/paths.h"
#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// A run past PrepareRun, with the values the earlier steps would have gathered.
class ShowBannerTest : public ::testing::Test, public CallerFixture {
 protected:
  // Runs before each test body, so the settings are in place when Prepared makes the door.
  void SetUp() override {
    config.SetSwapPath("");
    config.SetBimodemProgram("C:\\PROTOCOL\\BIMODEM.COM");
  }
  std::unique_ptr<Door> Prepared() { return LaunchReadyDoor(); }
};

TEST_F(ShowBannerTest, BannerByteForByte) {
  auto door = Prepared();
  door->run().LocalMode = true;
  door->run().ClearScreenText = "\f";
  ShowBanner(*door);
  const std::string shade = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  const std::string edahs = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0";
  std::string out = *console_output;
  std::vector<std::string> lines;
  // Cuts the output at each line end and steps over its two bytes; text after the last one would
  // not be collected.
  for (std::size_t at = 0, end; (end = out.find("\n\r", at)) != std::string::npos; at = end + 2) {
    lines.push_back(out.substr(at, end - at));
  }
  // Four box lines and an empty one, because the bottom rule is followed by two line ends.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\f\xD5" + std::string(76, '\xCD') + "\xB8");
  EXPECT_EQ(lines[1], "\xB3" + shade +
                          " ULD  V 5.03   FileDoor <tm> to BiModem <tm> Interface    " + edahs +
                          "\xB3");
  EXPECT_EQ(lines[1].size(), 78u);
  EXPECT_EQ(lines[2].size(), 78u);
  // Only the border and left shading, 1 + 9 = 10 bytes, are compared; the wording is held by its
  // length alone.
  EXPECT_EQ(lines[2].substr(0, 10), "\xB3" + shade);
  EXPECT_EQ(lines[3], "\xD4" + std::string(76, '\xCD') + "\xBE");
  EXPECT_EQ(lines[4], "");
}

TEST_F(ShowBannerTest, BannerInColourReachesTheCaller) {
  auto door = Prepared();
  door->run().AnsiColour = true;
  ShowBanner(*door);
  EXPECT_EQ(fossil.transmitted, *console_output) << "the caller sees what the screen shows";
  // Colour 11 is 8 + 3: the 8 gives bright (1), the 3 gives cyan (36), and background 0 gives 40.
  EXPECT_NE(console_output->find("\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2\x1b[0;40;1;36m"),
            std::string::npos)
      << "colour 11 for the text line";
}

}  // namespace
}  // namespace door
