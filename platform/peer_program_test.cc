#include "platform/peer_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/endpoints.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's bytes that a peer never read belong to the next one: a peer that reads three
// bytes one at a time (dd) leaves the rest, whether it writes to the line itself or through
// this process. What it writes reaches the caller either way.
TEST(RunPeer, BytesThePeerNeverReadAreHandedBack) {
  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "output relayed" : "output on the line");
    testing_support::SocketPairLine line;
    line.Send("abcdefgh");
    PeerStart start;
    start.relay_output = relayed;
    const PeerRun run =
        RunPeer({"dd", "bs=1", "count=3", "status=none"}, ".", line.door_descriptor(), nullptr,
                Clock::now() + std::chrono::seconds(20), nullptr, start);
    EXPECT_EQ(run.exit_code, 0) << run.report;
    EXPECT_EQ(line.Received(), "abc");
    if (!relayed) {
      EXPECT_EQ(run.unread, "defgh");
    }
  }
}

// A caller who sends nothing of ZMODEM within the time given is given up: the peer is stopped
// (SIGTERM) and the run says why. A caller whose first bytes are a header, or the bytes an
// earlier peer left, has answered.
TEST(RunPeer, ACallerWhoNeverAnswersIsGivenUp) {
  struct Row {
    const char* name;
    std::string sent;
    std::string left_before;
    bool answered;
  };
  const Row rows[] = {
      {"nothing", "", "", false},
      {"plain keys", "hello?\r", "", false},
      {"a ZMODEM header",
       "**\x18"
       "B0100000023be50\r\n",
       "", true},
      {"a cancel", std::string(5, '\x18'), "", true},
      {"left by the peer before", "", "**\x18", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::SocketPairLine line;
    if (!row.sent.empty()) line.Send(row.sent);
    PeerStart start;
    start.answer_within = std::chrono::milliseconds(300);
    start.input = row.left_before;
    // The peer would end by itself after a second.
    const PeerRun run = RunPeer({"sleep", "1"}, ".", line.door_descriptor(), nullptr,
                                Clock::now() + std::chrono::seconds(20), nullptr, start);
    EXPECT_EQ(run.unanswered, !row.answered);
    EXPECT_EQ(run.end_signal, row.answered ? 0 : SIGTERM);
  }
}

}  // namespace
}  // namespace platform
