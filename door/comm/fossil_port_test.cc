// The FOSSIL port requests, their conditions and their call counts, against a recording
// driver; the release request of the command line, a whole run's release and start-up, and the
// wait for the transmitter at the end of a run.
#include "door/comm/fossil_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/end_run.h"
#include "door/prepare_run.h"
#include "door/read_command_line.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/caller_fixture.h"
#include "tests/support/endpoints.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::ScopedEnv;
using testing_support::WriteHostFile;

// The tests call the port functions on a door whose driver is a fake that records every request,
// with the registers before and after it. Functions() gives the AH values in order as two-digit
// hex, so one string checks which requests were made, how many and in what order. Most conditions
// can be seen there as an extra 03, the status call in front of a request that needs carrier. The
// later tests leave the single functions and run PrepareRun, ReadCommandLine, Run and EndRun to
// see when the port is released, started and waited for.
class FossilPort : public ::testing::Test, public CallerFixture {};

struct LineCodeRow {
  std::uint16_t rate;
  std::optional<std::uint8_t> code;  // none: no set-rate request
};

void PrintTo(const LineCodeRow& row, std::ostream* os) {
  *os << row.rate << " bps should give ";
  // int{} is needed because a stream prints a std::uint8_t as a character.
  if (row.code) {
    *os << "line code " << std::hex << int{*row.code};
  } else {
    *os << "no line code";
  }
}

// Only exact rates match: 2401 gives nothing rather than the code of 2400, and FossilSetRate then
// leaves the line alone.
TEST(FossilLineCode, FollowsTheTable) {
  const LineCodeRow rows[] = {
      {300, 0x43},
      {600, 0x63},
      {1200, 0x83},
      {2400, 0xA3},
      {4800, 0xC3},
      {9600, 0xE3},
      {19200, 0x03},
      {38400, 0x23},
      // FOSSIL has no code for these.
      {0, std::nullopt},
      {57600, std::nullopt},
      {49664, std::nullopt},  // 115200 in 16 bits
      {2401, std::nullopt},
      {110, std::nullopt},
      {14400, std::nullopt},
  };
  for (const LineCodeRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(FossilLineCode(row.rate), row.code);
  }
}

TEST_F(FossilPort, EveryRequestFillsOnlyAhDxAndAl) {
  auto door = RemoteDoor();
  door->run().FossilPortNumber = 5;
  // The values differ from one another, so a register that was cleared or mixed up with another
  // would show in the comparison below.
  door->run().FossilRegisters.BX = 0x1111;
  door->run().FossilRegisters.CX = 0x2222;
  door->run().FossilRegisters.SI = 0x3333;
  door->run().FossilRegisters.ES = 0x4444;
  door->run().FossilRegisters.Flags = 0x0202;
  door->run().FossilRegisters.SetAL(0x77);
  FossilStatus(*door);
  FossilSetRate(*door, 9600);
  ASSERT_EQ(fossil.calls.size(), 2u);
  for (const auto& call : fossil.calls) {
    EXPECT_EQ(call.before.DX, 0x0005);
    EXPECT_EQ(call.before.BX, 0x1111);
    EXPECT_EQ(call.before.CX, 0x2222);
    EXPECT_EQ(call.before.SI, 0x3333);
    EXPECT_EQ(call.before.ES, 0x4444);
    EXPECT_EQ(call.before.Flags, 0x0202);
  }
  EXPECT_EQ(fossil.calls[0].before.AH(), 0x03);
  EXPECT_EQ(fossil.calls[0].before.AL(), 0x77) << "status takes no AL: it keeps what was there";
  // AH = 00h and AL = E3h, the code for 9600. The 77h left in AL is overwritten because this
  // function takes an argument.
  EXPECT_EQ(fossil.calls[1].before.AX, 0x00E3);
  EXPECT_EQ(door->run().FossilRegisters, fossil.calls[1].after) << "the answer stays in the record";
}

TEST_F(FossilPort, StatusBits) {
  auto door = RemoteDoor();
  fossil.carrier = false;
  // In 6008h bit 4000h (output empty) is set, while 0080h (carrier) and 0100h (input waiting) are
  // clear, which is what the next three lines read out.
  EXPECT_EQ(FossilStatus(*door), 0x6008);
  EXPECT_FALSE(FossilCarrier(*door));
  EXPECT_FALSE(FossilInputReady(*door));
  EXPECT_TRUE(FossilOutputEmpty(*door));
  fossil.carrier = true;
  fossil.input.push_back('x');
  // One status call reports the transmitter busy. The FossilOutputEmpty right below uses it up.
  fossil.busy_status_calls = 1;
  EXPECT_FALSE(FossilOutputEmpty(*door));
  EXPECT_TRUE(FossilCarrier(*door));
  EXPECT_TRUE(FossilInputReady(*door));
  // Nothing is remembered between questions: four calls before the change and three after it make
  // seven.
  EXPECT_EQ(fossil.Functions(), "03 03 03 03 03 03 03");
}

TEST_F(FossilPort, ReceiveWithNothingWaitingGivesUpAfterTenStatusCalls) {
  auto door = RemoteDoor();
  std::uint8_t c = 99;
  EXPECT_FALSE(FossilReceiveChar(*door, c));
  EXPECT_EQ(c, 0);
  // No eleventh call follows, since carrier is tested only once input was found.
  EXPECT_EQ(fossil.Functions(), "03 03 03 03 03 03 03 03 03 03");
}

TEST_F(FossilPort, ReceiveStopsPollingAtTheFirstInput) {
  auto door = RemoteDoor();
  int status_calls = 0;
  fossil.before_call = [&](const platform::Registers& r) {
    // The hook runs before the driver answers, so the fourth status call already reports the byte
    // queued here.
    if (r.AH() == 0x03 && ++status_calls == 4) fossil.input.push_back('k');
  };
  std::uint8_t c = 0;
  EXPECT_TRUE(FossilReceiveChar(*door, c));
  EXPECT_EQ(c, 'k');
  EXPECT_EQ(fossil.Functions(), "03 03 03 03 03 02") << "four polls, the carrier test, 02h";
}

TEST_F(FossilPort, ReceiveWithoutCarrierLeavesTheByte) {
  auto door = RemoteDoor();
  fossil.carrier = false;
  fossil.input.push_back('z');
  std::uint8_t c = 99;
  EXPECT_FALSE(FossilReceiveChar(*door, c));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(fossil.input.size(), 1u);
  // The first poll finds the byte and the second call finds no carrier, so 02h is never requested.
  // The byte stays in the driver for a later call.
  EXPECT_EQ(fossil.Functions(), "03 03");
}

TEST_F(FossilPort, SendTextCostsTwoCallsACharacterAndTestsCarrierEachTime) {
  auto door = RemoteDoor();
  FossilSendText(*door, "");
  EXPECT_EQ(fossil.Functions(), "") << "an empty text makes no call";
  FossilSendText(*door, "abc");
  EXPECT_EQ(fossil.Functions(), "03 01 03 01 03 01");
  EXPECT_EQ(fossil.transmitted, "abc");

  fossil.calls.clear();
  fossil.transmitted.clear();
  fossil.before_call = [&](const platform::Registers& r) {
    // The hook clears carrier while "x" is already on its way, so "x" still goes out. "y" and "z"
    // then cost one carrier test each and are dropped.
    if (r.AH() == 0x01) fossil.carrier = false;  // the line drops after the first character
  };
  FossilSendText(*door, "xyz");
  EXPECT_EQ(fossil.transmitted, "x");
  EXPECT_EQ(fossil.Functions(), "03 01 03 03");
}

TEST_F(FossilPort, SendTextStopsAt255Characters) {
  auto door = RemoteDoor();
  FossilSendText(*door, std::string(300, 'q'));
  // FossilSendText makes this cut itself, so the limit also holds for a caller that has not
  // shortened its text.
  EXPECT_EQ(fossil.transmitted, std::string(255, 'q'));
}

TEST_F(FossilPort, PurgesOnlyWithCarrier) {
  auto door = RemoteDoor();
  FossilPurgeInput(*door);
  FossilPurgeOutput(*door);
  EXPECT_EQ(fossil.Functions(), "03 0A 03 09");
  fossil.calls.clear();
  fossil.carrier = false;
  FossilPurgeInput(*door);
  FossilPurgeOutput(*door);
  // Without carrier each purge stops after its test, so what is waiting in the driver stays there.
  EXPECT_EQ(fossil.Functions(), "03 03");
}

TEST_F(FossilPort, InitGivesTheRevisionOnlyForTheFossilSignature) {
  auto door = RemoteDoor();
  EXPECT_EQ(FossilInit(*door), 5);
  fossil.revision = 0;
  EXPECT_EQ(FossilInit(*door), 0) << "1954h with BH = 0 counts as no driver";
  fossil.revision = 5;
  fossil.installed = false;
  // With no driver nothing sets BH, so a 7 would come back if FossilInit did not check AX for the
  // signature first.
  door->run().FossilRegisters.BX = 0x0700;  // a BH left by an earlier call
  EXPECT_EQ(FossilInit(*door), 0);
}

// --- The release request of the command line -------------------------------------------------

class FossilRelease : public FossilPort {
 protected:
  // Creates the file that the switch "@FD$$$$$$.TMP" in the tests below names.
  FossilRelease() { WriteHostFile(Host("BBS/FD$$$$$$.TMP"), "C:\\FILES\\A.ZIP\r\n"); }
  ScopedEnv dszlog_{"DSZLOG", "C:\\BBS\\DSZ.LOG"};
};

TEST_F(FossilRelease, IsTheFirstRequestAndBindsTheDriver) {
  auto door = MakeCallerDoor({"2", "2400", "@FD$$$$$$.TMP"});
  ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
  // Preparing the run does not touch the driver. It is bound at the first request, which here is
  // the release made while the command line is read.
  EXPECT_EQ(fossil_binds, 0);
  ASSERT_EQ(EndsWith([&] { ReadCommandLine(*door); }), std::nullopt);
  EXPECT_EQ(fossil_binds, 1);
  ASSERT_EQ(fossil.Functions(), "05");
  EXPECT_EQ(fossil.calls[0].before.DX, 1) << "switch 2 is FOSSIL port 1";
  FossilStatus(*door);
  EXPECT_EQ(fossil_binds, 1) << "bound once for the run";
}

struct ReleaseRow {
  std::vector<std::string> args;
  // With -1 the port follows from the first switch, less one: "2" gives 1, and "0" gives 255
  // because the result is kept in a byte. Any other value here is used as the port itself.
  std::int16_t configured_port;
  std::string functions;  // the FOSSIL requests made
  int port;               // DX of the release, when made
};

void PrintTo(const ReleaseRow& row, std::ostream* os) {
  *os << "switches";
  for (const auto& a : row.args) *os << " \"" << a << "\"";
  *os << ", FossilPort " << row.configured_port << " should make \"" << row.functions << "\"";
}

TEST_F(FossilRelease, DependsOnTheSwitchesBeforeIt) {
  // The rows without a release have two switches, four switches or a first switch that is not a
  // number. The third switch may lack its "@" and the second may be no number, and the release is
  // still made.
  const ReleaseRow rows[] = {
      {{"1", "2400"}, -1, "", 0},
      {{"1", "2400", "@FD$$$$$$.TMP", "x"}, -1, "", 0},
      {{"1X", "2400", "@FD$$$$$$.TMP"}, -1, "", 0},
      {{"1", "24k", "@FD$$$$$$.TMP"}, -1, "05", 0},  // the release comes before switch 2
      {{"1", "2400", "FD$$$$$$.TMP"}, -1, "05", 0},
      {{"1", "2400", "@FD$$$$$$.TMP"}, -1, "05", 0},
      {{"2", "2400", "@FD$$$$$$.TMP"}, -1, "05", 1},
      {{"0", "2400", "@FD$$$$$$.TMP"}, -1, "05", 255},
      {{"2", "2400", "@FD$$$$$$.TMP"}, 0, "05", 0},  // the setting wins
      {{"1", "2400", "@FD$$$$$$.TMP"}, 7, "05", 7},
  };
  for (const ReleaseRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // The fake and the bind count belong to the fixture and outlive a row, so both start afresh
    // here.
    fossil = testing_support::FakeFossil();
    fossil_binds = 0;
    config.SetFossilPort(row.configured_port);
    auto door = MakeCallerDoor(row.args);
    ASSERT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    // How the reading ends is left unchecked, because the rows include switches that are not well
    // formed and ask only which requests were made.
    EndsWith([&] { ReadCommandLine(*door); });
    EXPECT_EQ(fossil.Functions(), row.functions);
    // A row without requests must not bind the driver at all, and one with a release binds it
    // once.
    EXPECT_EQ(fossil_binds, row.functions.empty() ? 0 : 1);
    // Rows without a request have no first call to look at, and their port column means nothing.
    if (!fossil.calls.empty()) {
      EXPECT_EQ(fossil.calls[0].before.DX, row.port);
    }
    EndsWith([&] { EndRun(*door, ""); });  // removes the temporary directory for the next row
  }
}

TEST_F(FossilRelease, WholeRunReleasesThenStartsThePort) {
  testing_support::BbsTree tree(root.path());
  config = tree.Config();
  auto door = MakeCallerDoor({"1", "2400", "@FD$$$$$$.TMP"});
  // The first 20 characters hold seven functions: 05 releases, 04 initialises, 00 sets the rate,
  // then 03 0A and 03 09 purge input and output, each after its carrier test.
  EXPECT_EQ(EndsWith([&] { door->Run(); }), kExitNormal);
  // The release, the start-up, then the banner and the end's wait for the transmitter.
  EXPECT_EQ(fossil.Functions().substr(0, 20), "05 04 00 03 0A 03 09");
  // The second switch, 2400, has reached the driver as its line code.
  EXPECT_EQ(fossil.line_code, 0xA3);
  ASSERT_EQ(children.calls.size(), 1u) << "Bimodem ran between the release and the start-up";
}

// --- The wait of the run's end ---------------------------------------------------------------

struct EndWaitRow {
  const char* name;
  bool local_mode;
  // How many status calls report the transmitter busy before it counts as empty.
  int busy_status_calls;
  std::size_t pauses;
};

TEST_F(FossilPort, EndOfRunWaitsForTheTransmitter) {
  // Outside local mode the pauses are the busy answers plus one, up to 51: 2 busy answers give 3
  // pauses and 50 give 51. With 1000 the wait stops at 51 as well, so a line that never drains
  // cannot hold up the end of the run.
  const EndWaitRow rows[] = {
      {"local mode: no wait, no request", true, 1000, 0},
      {"already empty: one pause", false, 0, 1},
      {"empty at the third question", false, 2, 3},
      {"empty at the last question", false, 50, 51},
      {"never empty: 51 pauses", false, 1000, 51},
  };
  for (const EndWaitRow& row : rows) {
    SCOPED_TRACE(row.name);
    fossil = testing_support::FakeFossil();
    delay.pauses.clear();
    auto door = RemoteDoor();
    door->run().LocalMode = row.local_mode;
    fossil.busy_status_calls = row.busy_status_calls;
    // The exit code is the normal one even when the transmitter never empties: giving up the wait
    // is not an error.
    EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
    // Each pause is 100 long, so the longest wait adds up to 51 * 100 = 5100.
    EXPECT_EQ(delay.pauses, std::vector<std::uint16_t>(row.pauses, 100));
    // Pauses and questions go in pairs, so even a transmitter that is already empty costs one
    // pause.
    EXPECT_EQ(fossil.Count(0x03), static_cast<int>(row.pauses));
    EXPECT_EQ(fossil.calls.size(), row.pauses) << "nothing but status questions";
  }
}

}  // namespace
}  // namespace door
