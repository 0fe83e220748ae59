// A whole session over telnet with a real client: netkit telnet in a terminal connects to a
// loopback node, the door runs on the connection that the node accepted (telnet:fd:N), and a tap
// keeps what went over the wire. The Bimodem stand-in says bytes that telnet must carry (255, a
// bare CR) and records what the caller types during the transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/telnet_node.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"
#include "tests/support/uld_session_fixture.h"

namespace {

using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::TelnetNode;
using testing_support::TmuxSession;

const std::string kTelnetClient = "/usr/bin/telnet";

using UldTelnet = testing_support::UldSessionFixture;

TEST_F(UldTelnet, TheDoorNegotiatesFirstAndTheTransferGetsACleanStream) {
  if (!HostExists(kTelnetClient)) GTEST_SKIP() << "netkit telnet is not installed";
  TelnetNode node;
  ASSERT_NE(node.client_port(), 0);
  TmuxSession client({kTelnetClient, "127.0.0.1", std::to_string(node.client_port())},
                     scratch.path(),
                     {{"LANG", "C.UTF-8"}, {"HOME", scratch.path()}, {"TERM", "xterm"}});
  if (!client.started()) GTEST_SKIP() << "tmux cannot start a session here";
  client.CopyOutputTo(scratch / "client.out");
  const int connection = node.AcceptDoorConnection(10000);
  ASSERT_GE(connection, 0) << "the client never connected";

  Install();
  testing_support::ProgramOptions options = Options("BBS");
  options.env["ULD_FOSSIL_0"] = "telnet:fd:" + std::to_string(connection);
  options.inherited_fds = std::vector<int>{connection};
  options.env["STANDIN_SAY"] = "ready%FF%0D%0A";
  options.env["STANDIN_HEAR"] = scratch / "heard";
  options.env["STANDIN_REPLY"] = "<%0D>%0D%0A";
  auto door = testing_support::StartProgram(program, {"1", "2400", "@FD$$$$$$.TMP"}, options);
  node.CloseDoorConnection();

  ASSERT_TRUE(client.WaitFor([](const std::vector<std::string>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.find("eady") != std::string::npos;
    });
  })) << ReadHostFile(scratch / "client.out");
  // The client stops binary (its escape, then "toggle binary") before it answers.
  client.Press("C-]");
  ASSERT_TRUE(client.WaitFor([](const std::vector<std::string>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.find("telnet>") != std::string::npos;
    });
  }));
  client.Type("toggle binary");
  client.Press("Enter");
  client.Type("hello");
  client.Press("Enter");
  const testing_support::ProgramRun run = testing_support::FinishProgram(door);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  client.WaitForExit();

  using std::string_literals::operator""s;
  const std::string wire = node.ToClient();
  const std::string answers = node.ToDoor();
  const std::string shown = ReadHostFile(scratch / "client.out");
  // The door's offers are the first bytes on the wire, before anything of the transfer.
  const std::string offer = "\xFF\xFB\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFD\x03"s;
  EXPECT_EQ(wire.substr(0, offer.size()), offer);
  EXPECT_EQ(wire.find("BiModem stand-in"), offer.size());
  // netkit telnet takes binary both ways: 255 is doubled on the wire and arrives once.
  EXPECT_EQ(answers.substr(0, offer.size()),
            "\xFF\xFD\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFB\x03"s);
  EXPECT_NE(wire.find("ready\xFF\xFF\r\n"s), std::string::npos);
  EXPECT_NE(shown.find("ready\xFF\r\n"s), std::string::npos) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\xFF'), 1);
  // Then it stops binary; the relay answers, and the transfer's bare CR goes out as CR NUL.
  EXPECT_NE(answers.find("\xFF\xFE\x00\xFF\xFC\x00"s), std::string::npos);
  EXPECT_NE(wire.find("\xFF\xFC\x00\xFF\xFE\x00<\r\0>\r\n"s), std::string::npos);
  // The transfer heard the caller's keys without a command or the NUL of CR NUL.
  EXPECT_EQ(ReadHostFile(scratch / "heard"), "hello\r");
  // Back with the door, its own line ends follow the same rule: LF, then CR NUL.
  EXPECT_NE(wire.find("\xB8\n\r\0"s), std::string::npos) << "the banner's first line";
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")),
            "S   3000  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n");
}

}  // namespace
