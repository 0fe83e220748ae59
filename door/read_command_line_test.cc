/*
 * Runs ReadCommandLine on a fixture door and checks the values it stores or the message it ends
 * the run with. PrepareRun comes first in each test, because it opens the console and makes the
 * run's directory. EndsWith turns an exit into a value: std::nullopt means that the step returned,
 * anything else is the exit code. Settings, clock and console output belong to the fixture and
 * outlive a door, so the loops set them again between runs.
 */
#include "door/read_command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// The clock of the fixture, 7 March 1990 21:45:10, names the directory 1467ADA5.
constexpr const char* kTempName = "1467ADA5";

class ReadCommandLineTest : public ::testing::Test, public testing_support::RunSetupFixture {};

struct SwitchCase {
  std::vector<std::string> args;
  const char* message;  // nullptr: the switches are accepted
};

TEST_F(ReadCommandLineTest, ReadCommandLineFailures) {
  // The checks go in switch order and the first failure ends the run, so the switches before the
  // bad one are good in each failing row. "@" alone leaves an empty file name. The lower-case name
  // passes because the switch is put in upper case first, and "$10" is read as hexadecimal.
  const SwitchCase cases[] = {
      {{}, "Invalid number of switches supplied"},
      {{"1", "2400"}, "Invalid number of switches supplied"},
      {{"1", "2400", "@FD$$$$$$.TMP", "extra"}, "Invalid number of switches supplied"},
      {{"1X", "2400", "@FD$$$$$$.TMP"}, "Invalid Com-port parameter"},
      {{"", "2400", "@FD$$$$$$.TMP"}, "Invalid Com-port parameter"},
      {{"1", "fast", "@FD$$$$$$.TMP"}, "Invalid BaudRate parameter"},
      {{"1", "2400", "FD$$$$$$.TMP"}, "FD$$$$$$ parameter not ok"},
      {{"1", "2400", ""}, "FD$$$$$$ parameter not ok"},
      {{"1", "2400", "@"}, "FD$$$$$$.TMP not found"},
      {{"1", "2400", "@NONE.TMP"}, "FD$$$$$$.TMP not found"},
      {{"1", "2400", "@C:\\BBS"}, "FD$$$$$$.TMP not found"},  // a directory does not count
      {{"1", "2400", "@fd$$$$$$.tmp"}, nullptr},
      {{"$10", "2400", "@C:\\BBS\\FD$$$$$$.TMP"}, nullptr},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    // The whole output is compared below, so text left by the row before would fail this one.
    console_output->clear();
    auto door = MakeDoor(c.args);
    ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    auto ended = EndsWith([&] { ReadCommandLine(*door); });
    if (c.message == nullptr) {
      EXPECT_EQ(ended, std::nullopt) << *console_output;
    } else {
      EXPECT_EQ(ended, kExitFatal);
      EXPECT_EQ(*console_output,
                std::string("\x1b[0;40;1;31mULD ERROR --> ") + c.message + "\x07\n\r\x1b[0;40;37m");
      EXPECT_FALSE(HostExists(Host(std::string("BBS/") + kTempName))) << "removed again";
    }
    // Each run needs a directory of its own.
    EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  }
}

TEST_F(ReadCommandLineTest, DszLogMustBeSetAndNotEmpty) {
  // An unset variable is read as an empty string, so both values must end in the same message. The
  // switches are good, because DSZLOG is checked last.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    if (value) {
      setenv("DSZLOG", value, 1);
    } else {
      unsetenv("DSZLOG");
    }
    console_output->clear();
    auto door = MakeDoor({"1", "2400", "@FD$$$$$$.TMP"});
    ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    EXPECT_EQ(EndsWith([&] { ReadCommandLine(*door); }), kExitFatal);
    EXPECT_NE(console_output->find("DSZLOG environment string not found"), std::string::npos);
  }
}

TEST_F(ReadCommandLineTest, SwitchesAreStoredInUpperCase) {
  setenv("DSZLOG", "c:\\bbs\\dsz.log", 1);
  auto door = MakeDoor({"com1x", "2400", "@c:\\bbs\\fd$$$$$$.tmp"});
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  EXPECT_EQ(EndsWith([&] { ReadCommandLine(*door); }), kExitFatal);
  // The text is stored before it is converted, so it can still be read after the conversion has
  // ended the run.
  EXPECT_EQ(door->run().ComPortText, "COM1X");

  auto ok = MakeDoor({" 2 ", "38400", "@c:\\bbs\\fd$$$$$$.tmp"});
  ASSERT_EQ(EndsWith([&] { PrepareRun(*ok); }), std::nullopt);
  ASSERT_EQ(EndsWith([&] { ReadCommandLine(*ok); }), std::nullopt);
  EXPECT_EQ(ok->run().RequestListFile, "C:\\BBS\\FD$$$$$$.TMP");
  EXPECT_EQ(ok->run().DszLogFile, "c:\\bbs\\dsz.log") << "the environment is taken as it is";
  EXPECT_EQ(ok->run().ComPort, 2);
  EXPECT_EQ(ok->run().BaudRate, 38400);
  EXPECT_EQ(ok->run().BaudRateText, "38400");
}

TEST_F(ReadCommandLineTest, FossilPortNumber) {
  struct Case {
    std::int16_t configured;
    const char* switch1;
    std::uint8_t port;
  };
  // A configured port other than -1 wins, 0 included. With -1 the port is the switch less one,
  // kept in a byte: "$10" is 16 and gives 15, "0" gives -1, which wraps to 255.
  const Case cases[] = {
      {-1, "1", 0}, {-1, "2", 1}, {-1, "0", 255}, {0, "2", 0}, {3, "1", 3}, {-1, "$10", 15},
  };
  // Directory names count in two-second steps, so 12, 14 and so on give a new name for each case;
  // the loop does not end these runs.
  std::uint8_t second = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.configured) + " / " + c.switch1);
    config.SetFossilPort(c.configured);
    clock.Set(1990, 3, 7, 21, 45, second);
    second = static_cast<std::uint8_t>(second + 2);
    auto door = MakeDoor({c.switch1, "2400", "@FD$$$$$$.TMP"});
    ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    ASSERT_EQ(EndsWith([&] { ReadCommandLine(*door); }), std::nullopt);
    EXPECT_EQ(door->run().FossilPortNumber, c.port);
  }
}

TEST_F(ReadCommandLineTest, RateSwitchIsKeptIn16BitsAndWholeForTheLog) {
  struct Case {
    const char* switch2;
    std::uint16_t baud;
    std::uint32_t logged;
  };
  // BaudRate keeps the low 16 bits: 115200 is 0x1C200, which leaves 0xC200 or 49664, and 65536
  // leaves 0. DszBaudRate keeps all 32, so "-1" and "$FFFFFFFF" both give 4294967295.
  const Case cases[] = {
      {"2400", 2400, 2400},
      {"65535", 65535, 65535},
      {"65536", 0, 65536},
      {"115200", 49664, 115200},
      {"2147483647", 65535, 2147483647u},
      {"$FFFFFFFF", 65535, 4294967295u},
      {"-1", 65535, 4294967295u},
  };
  std::uint8_t second = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switch2);
    clock.Set(1990, 3, 7, 21, 45, second);
    second = static_cast<std::uint8_t>(second + 2);
    auto door = MakeDoor({"1", c.switch2, "@FD$$$$$$.TMP"});
    ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    ASSERT_EQ(EndsWith([&] { ReadCommandLine(*door); }), std::nullopt);
    EXPECT_EQ(door->run().BaudRate, c.baud);
    EXPECT_EQ(door->run().DszBaudRate, c.logged);
  }
}

}  // namespace
}  // namespace door
