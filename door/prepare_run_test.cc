#include "door/prepare_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/end_run.h"
#include "door/read_command_line.h"
#include "platform/files/files.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::BimodemFiles;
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
  const BimodemWorkFiles& files = BimodemFiles(*door);
  EXPECT_EQ(files.BimodemLogFile, "C:\\BBS\\1467ADA5\\BIMODEM.LOG");
  EXPECT_EQ(files.BimodemCfgCopyFile, "C:\\BBS\\1467ADA5\\BIMODEM.CFG");
  EXPECT_EQ(files.SendListFile, "C:\\BBS\\1467ADA5\\BIMODEM.PTH");
  EXPECT_EQ(files.BimodemDesFile, "C:\\BBS\\1467ADA5\\BIMODEM.DES");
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
  EXPECT_EQ(BimodemFiles(*door).SendListFile, "C:\\1467ADA5\\BIMODEM.PTH");
}

// The uninstalled door's type 0, and any type no BBS kind has (common/bbs_kinds.h).
TEST_F(PrepareRunTest, NotInstalledStopsBeforeAnythingIsCreated) {
  for (const int type : {0, 3, 255}) {
    SCOPED_TRACE("type " + std::to_string(type));
    config.SetBbsType(static_cast<std::uint8_t>(type));
    console_output->clear();
    auto door = MakeDoor();
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), kExitFatal);
    EXPECT_EQ(*console_output,
              "\x1b[0;40;1;31mULD ERROR --> ULD not installed !!!!\x07\n\r\x1b[0;40;37m");
    EXPECT_FALSE(HostExists(Host(std::string("BBS/") + kTempName)));
    EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
  }
}

// A second start in the same two seconds (or a dead run's directory of that name) takes the
// next two-second name, and leaves the first run's directory alone.
TEST_F(PrepareRunTest, NameTakenGivesTheNextTwoSecondName) {
  auto first = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*first); }), std::nullopt);
  WriteHostFile(Host(std::string("BBS/") + kTempName + "/BIMODEM.CFG"), "first run's");

  clock.Set(1990, 3, 7, 21, 45, 11);  // same 2-second step
  auto second = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*second); }), std::nullopt);
  EXPECT_EQ(second->run().TempDir.str(), "C:\\BBS\\1467ADA6");
  EXPECT_EQ(second->run().StartTime, 0x1467ADA5u) << "the start time stays the clock's";
  EXPECT_EQ(ReadHostFile(Host(std::string("BBS/") + kTempName + "/BIMODEM.CFG")), "first run's");
  EXPECT_TRUE(HostExists(Host("BBS/1467ADA6/.ULDRUN")));
}

// The names run on over a minute's end, and only when a whole minute of names is taken does
// the run end.
TEST_F(PrepareRunTest, OnlyAMinuteOfTakenNamesEndsTheRun) {
  clock.Set(1990, 3, 7, 21, 45, 58);  // 1467ADBD; two seconds on is 21:46:00, 1467ADC0
  MakeHostDir(Host("BBS/1467ADBD"));
  auto door = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  EXPECT_EQ(door->run().TempDir.str(), "C:\\BBS\\1467ADC0");

  clock.Set(1990, 3, 7, 21, 50, 0);  // 1467AE40 .. 1467AE5D
  for (int step = 0; step < 30; ++step) {
    char name[16];
    std::snprintf(name, sizeof name, "BBS/1467AE%02X", 0x40 + step);
    MakeHostDir(Host(name));
  }
  auto late = MakeDoor();
  EXPECT_EQ(EndsWith([&] { PrepareRun(*late); }), kExitFatal);
  EXPECT_NE(console_output->find("Unable to create temporary directory !"), std::string::npos);
  EXPECT_FALSE(HostExists(Host("BBS/1467AE5E")));
}

// Nobody but the run's user may put anything into its directory or journal.
TEST_F(PrepareRunTest, TheRunsDirectoryAndJournalAreItsUsersAlone) {
  auto door = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  for (const std::string& path :
       {std::string("C:\\BBS\\") + kTempName, std::string("C:\\BBS\\") + kTempName + "\\.ULDRUN"}) {
    const platform::HostEntry entry = platform::LookAt(path);
    EXPECT_TRUE(entry.ours) << path;
    EXPECT_FALSE(entry.others_may_write) << path;
  }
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
