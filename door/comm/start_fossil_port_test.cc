// The port taken back after the transfer, against a recording driver.
#include "door/comm/start_fossil_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/end_run.h"
#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;

class StartFossilPortTest : public ::testing::Test, public CallerFixture {};

TEST_F(StartFossilPortTest, StartUpSequence) {
  auto door = RemoteDoor();
  door->run().BaudRate = 19200;
  EXPECT_EQ(EndsWith([&] { StartFossilPort(*door); }), std::nullopt);
  // Each purge asks for the status (03) first: initialise, set rate, status, purge input, status,
  // purge output.
  EXPECT_EQ(fossil.Functions(), "04 00 03 0A 03 09");
  // The top three bits, 000, mean 19200; the 00011 below them means 8 data bits, no parity and 1
  // stop bit.
  EXPECT_EQ(fossil.line_code, 0x03);
  EXPECT_EQ(*console_output, std::string(kAnsiClearScreen) + std::string(kAnsiClearScreen));
  EXPECT_EQ(fossil.transmitted, "") << "the clear screen goes to the local console only";
}

TEST_F(StartFossilPortTest, StartUpAtARateWithoutCodeLeavesTheRateAlone) {
  auto door = RemoteDoor();
  // 49664 is what 16 bits keep of 115200 (115200 - 65536).
  for (std::uint16_t rate : {std::uint16_t{57600}, std::uint16_t{49664}, std::uint16_t{0}}) {
    SCOPED_TRACE(rate);
    // The rates share one door and one fake, so the recorded calls are emptied for each; line_code
    // is not, and has to stay unset throughout.
    fossil.calls.clear();
    door->run().BaudRate = rate;
    EXPECT_EQ(EndsWith([&] { StartFossilPort(*door); }), std::nullopt);
    EXPECT_EQ(fossil.Functions(), "04 03 0A 03 09") << "no set-rate request";
    EXPECT_EQ(fossil.line_code, std::nullopt);
  }
}

TEST_F(StartFossilPortTest, StartUpWithoutCarrierSkipsThePurges) {
  auto door = RemoteDoor();
  door->run().ClearScreenText = "\x0C";
  fossil.carrier = false;
  EXPECT_EQ(EndsWith([&] { StartFossilPort(*door); }), std::nullopt);
  // Both status requests are still made, but without a carrier neither 0A nor 09 follows.
  EXPECT_EQ(fossil.Functions(), "04 00 03 03");
  EXPECT_EQ(*console_output, "\x0C\x0C");
}

TEST_F(StartFossilPortTest, StartUpWithoutDriverEndsTheRunEvenInLocalMode) {
  struct Row {
    const char* name;
    bool no_driver;
    bool installed;
    std::uint8_t revision;
  } rows[] = {
      {"no driver to bind", true, true, 5},
      {"driver does not answer 1954h", false, false, 5},
      {"driver answers with revision 0", false, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fossil = testing_support::FakeFossil();
    fossil.installed = row.installed;
    fossil.revision = row.revision;
    no_driver = row.no_driver;
    // A door binds its driver once, on its first request, so each row needs a new door.
    auto door = RemoteDoor();
    door->run().LocalMode = true;
    EXPECT_EQ(EndsWith([&] { StartFossilPort(*door); }), kExitFatal);
    // The screen is cleared once, as the run ends before the second clear; attribute 0x0C, bright
    // red on black, gives 40;1;31.
    EXPECT_EQ(*console_output, std::string(kAnsiClearScreen) +
                                   "\x1b[0;40;1;31mULD ERROR --> Fossil not installed\x07\n\r" +
                                   "\x1b[0;40;37m");
  }
}

}  // namespace
}  // namespace door
