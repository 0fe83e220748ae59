/*
 * Drives a complete local run through Door::Run over a tree of BBS files and checks what the fakes
 * recorded: pauses, child starts and port output. The notice is read from inside the delay.
 */
#include "door/door.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bbs_tree.h"
#include "tests/support/caller_fixture.h"
#include "tests/support/endpoints.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;

class WholeRun : public ::testing::Test, public CallerFixture {
 protected:
  testing_support::ScopedEnv dszlog_{"DSZLOG", "C:\\BBS\\DSZ.LOG"};
};

// A caller at the console: the notice stands on the local screen for 5 seconds, waited through
// the door's delay service, and no transfer program is started.
TEST_F(WholeRun, LocalModeShowsTheNoticeForFiveSecondsThroughTheDelayService) {
  testing_support::BbsTree tree(root.path());
  config = tree.Config();
  config.SetLocalShell(false);
  testing_support::Caller local;
  // The drop files give the caller rate 0, although the switches still say 2400.
  local.baud = 0;
  tree.WriteDropFiles(local);
  auto door = MakeCallerDoor({"1", "2400", "@FD$$$$$$.TMP"});
  std::string line12, line13;
  delay.during_pause = [&](std::uint16_t ms) {
    // A pause of another length must not overwrite the captured rows.
    if (ms != 5000) return;
    line12 = door->screen().Text(1, 12, 80);
    line13 = door->screen().Text(1, 13, 80);
  };
  EXPECT_EQ(EndsWith([&] { door->Run(); }), kExitNormal);
  // Index 31 is column 32, as the row was read from column 1.
  EXPECT_EQ(line12.substr(31, 19), "L O C A L   M O D E");
  EXPECT_EQ(line13.substr(20, 40), "B I M O D E M <tm>   C O M E S   H E R E");
  // A remote run would add EndRun's 100 ms pauses here.
  EXPECT_EQ(delay.pauses, std::vector<std::uint16_t>{5000}) << "the notice's one wait";
  EXPECT_EQ(door->screen().delayed_ms(), 5000u);
  EXPECT_TRUE(children.calls.empty()) << "Bimodem is never started locally";
  EXPECT_TRUE(fossil.transmitted.empty()) << "nothing goes to the port in local mode";
}

}  // namespace
}  // namespace door
