#include "door/transfer/bimodem/bimodem_contract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bimodem_files.h"
#include "door/door.h"
#include "platform/memory/arena.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::WriteHostFile;

// A BIMODEM.DES record for a file the caller sent.
std::string Received(std::string_view name, std::string_view description) {
  std::string rec(common::kDesRecordSize, ' ');
  rec[common::kDesDirection] = 'R';
  rec.replace(common::kDesFileName, name.size(), name);
  rec.replace(common::kDesDescription, description.size(), description);
  return rec;
}

class BimodemContractTest : public ::testing::Test, public DoorFixture {
 protected:
  BimodemContractTest() { MakeHostDir(Host("BBS/RUN")); }
  BimodemContract contract{nullptr};
};

TEST_F(BimodemContractTest, WorkFilesAreNamedInTheTemporaryDirectory) {
  EXPECT_EQ(
      std::vector<std::string_view>(contract.WorkFiles().begin(), contract.WorkFiles().end()),
      (std::vector<std::string_view>{"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG", "BIMODEM.DES"}));
  const BimodemWorkFiles& files = contract.files();
  EXPECT_TRUE(files.BimodemLogFile.empty() && files.SendListFile.empty() &&
              files.BimodemCfgCopyFile.empty() && files.BimodemDesFile.empty());
  contract.NameWorkFiles("C:\\BBS\\RUN");
  EXPECT_EQ(files.BimodemLogFile, "C:\\BBS\\RUN\\BIMODEM.LOG");
  EXPECT_EQ(files.SendListFile, "C:\\BBS\\RUN\\BIMODEM.PTH");
  EXPECT_EQ(files.BimodemCfgCopyFile, "C:\\BBS\\RUN\\BIMODEM.CFG");
  EXPECT_EQ(files.BimodemDesFile, "C:\\BBS\\RUN\\BIMODEM.DES");
}

// Before the directory is the run's, nothing is removed; afterwards the four work files go and
// everything else in the directory stays.
TEST_F(BimodemContractTest, RemovesOnlyTheNamedWorkFiles) {
  for (const char* name : {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG", "BIMODEM.DES", "UP.ZIP"}) {
    WriteHostFile(Host(std::string("BBS/RUN/") + name), "kept?");
  }
  contract.RemoveWorkFiles();
  for (const char* name : {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG", "BIMODEM.DES"}) {
    EXPECT_TRUE(HostExists(Host(std::string("BBS/RUN/") + name))) << name;
  }
  contract.NameWorkFiles("C:\\BBS\\RUN");
  contract.RemoveWorkFiles();
  for (const char* name : {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG", "BIMODEM.DES"}) {
    EXPECT_FALSE(HostExists(Host(std::string("BBS/RUN/") + name))) << name;
  }
  EXPECT_TRUE(HostExists(Host("BBS/RUN/UP.ZIP")));
}

// A run finishing a dead run's uploads reads that run's BIMODEM.DES, and its own again after;
// only the description file is the dead run's meanwhile.
TEST_F(BimodemContractTest, DescriptionsOfADeadRunUntilBackToTheOwnRun) {
  auto door = MakeDoor();
  MakeHostDir(Host("BBS/DEAD"));
  WriteHostFile(Host("BBS/RUN/BIMODEM.DES"), Received("A.ZIP", "This run's upload"));
  WriteHostFile(Host("BBS/DEAD/BIMODEM.DES"), Received("A.ZIP", "The dead run's upload"));
  contract.NameWorkFiles("C:\\BBS\\RUN");
  EXPECT_EQ(contract.FindDescription(*door, "A.ZIP"), "This run's upload");

  contract.SwitchToDeadRun("C:\\BBS\\DEAD");
  EXPECT_EQ(contract.FindDescription(*door, "A.ZIP"), "The dead run's upload");
  EXPECT_EQ(contract.files().BimodemDesFile, "C:\\BBS\\DEAD\\BIMODEM.DES");
  EXPECT_EQ(contract.files().BimodemLogFile, "C:\\BBS\\RUN\\BIMODEM.LOG");

  contract.BackToOwnRun();
  EXPECT_EQ(contract.FindDescription(*door, "A.ZIP"), "This run's upload");
  EXPECT_EQ(contract.files().BimodemDesFile, "C:\\BBS\\RUN\\BIMODEM.DES");
}

// The paths are run data: they live in the door's image, which swapping writes out and brings
// back while Bimodem runs.
TEST_F(BimodemContractTest, PathsLiveInTheDoorsImage) {
  auto image = platform::Arena::Create(64 * 1024);
  ASSERT_TRUE(image);
  const std::uint32_t before = image->used();
  BimodemContract in_image(image.get());
  const auto* at = reinterpret_cast<const std::uint8_t*>(&in_image.files());
  EXPECT_GE(at, image->base() + before);
  EXPECT_LE(at + sizeof(BimodemWorkFiles), image->base() + image->used());
}

}  // namespace
}  // namespace door
