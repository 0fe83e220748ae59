#include "door/prepare_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/end_run.h"
#include "door/read_command_line.h"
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

class PrepareRunTest : public ::testing::Test, public testing_support::RunSetupFixture {};

TEST_F(PrepareRunTest, PrepareRunNamesTheDirectoryAndWorkFiles) {
  auto door = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  const RunState& r = door->run();
  EXPECT_EQ(r.StartTime, 0x1467ADA5u);
  EXPECT_EQ(r.StartDir, "C:\\BBS");
  EXPECT_EQ(r.TempDir, "C:\\BBS\\1467ADA5");
  EXPECT_EQ(r.BimodemLogFile, "C:\\BBS\\1467ADA5\\BIMODEM.LOG");
  EXPECT_EQ(r.BimodemCfgCopyFile, "C:\\BBS\\1467ADA5\\BIMODEM.CFG");
  EXPECT_EQ(r.SendListFile, "C:\\BBS\\1467ADA5\\BIMODEM.PTH");
  EXPECT_EQ(r.BimodemDesFile, "C:\\BBS\\1467ADA5\\BIMODEM.DES");
  EXPECT_TRUE(r.LocalMode);
  EXPECT_TRUE(r.AnsiColour);
  EXPECT_EQ(r.StartAttr, 7);
  EXPECT_TRUE(HostExists(Host(std::string("BBS/") + kTempName)));
}

TEST_F(PrepareRunTest, TempDirAtTheRootHasNoDoubledBackslash) {
  testing_support::ScopedCwd at_root(root.path());
  auto door = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  EXPECT_EQ(door->run().StartDir, "C:\\");
  EXPECT_EQ(door->run().TempDir, "C:\\1467ADA5");
  EXPECT_EQ(door->run().SendListFile, "C:\\1467ADA5\\BIMODEM.PTH");
}

TEST_F(PrepareRunTest, NotInstalledStopsBeforeAnythingIsCreated) {
  config.SetBbsType(0);
  auto door = MakeDoor();
  EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), kExitFatal);
  EXPECT_EQ(*console_output,
            "\x1b[0;40;1;31mULD ERROR --> ULD not installed !!!!\x07\n\r\x1b[0;40;37m");
  EXPECT_FALSE(HostExists(Host(std::string("BBS/") + kTempName)));
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
}

TEST_F(PrepareRunTest, SecondStartInTheSameTwoSecondsLeavesTheFirstRunAlone) {
  auto first = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*first); }), std::nullopt);
  WriteHostFile(Host(std::string("BBS/") + kTempName + "/BIMODEM.CFG"), "first run's");

  clock.Set(1990, 3, 7, 21, 45, 11);  // same 2-second step
  auto second = MakeDoor();
  EXPECT_EQ(EndsWith([&] { PrepareRun(*second); }), kExitFatal);
  EXPECT_NE(console_output->find("Unable to create temporary directory !"), std::string::npos);
  EXPECT_EQ(ReadHostFile(Host(std::string("BBS/") + kTempName + "/BIMODEM.CFG")), "first run's");
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  ULD ERROR --> Unable to create temporary directory !\r\n");
}

TEST_F(PrepareRunTest, NoConsoleEndsWith36AndNothingElse) {
  DoorServices services;
  services.clock = &clock;
  services.open_console = [] { return std::unique_ptr<platform::Console>(); };
  services.exit = &testing_support::ThrowingExit;
  Door door(config, {}, services);
  EXPECT_EQ(EndsWith([&] { PrepareRun(door); }), kExitNoConsole);
  EXPECT_FALSE(HostExists(Host(std::string("BBS/") + kTempName)));
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
}

}  // namespace
}  // namespace door
