#include "uldzm/peer_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/endpoints.h"

namespace uldzm {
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

// The peer's report is what a terminal would keep of it: text ended by a CR of its own is
// rewritten by what follows and left out (lrzsz's progress, megabytes in a long transfer),
// while CR LF ends a line that stays, as does a CR at the very end.
TEST(RunPeer, TheReportLeavesOutWhatThePeerRewroteInPlace) {
  struct Row {
    const char* said;  // printf's format
    const char* kept;
  };
  const Row rows[] = {
      {"Sending: A\\n\\rBytes Sent: 1/3\\rBytes Sent: 3 BPS:9\\r\\nTransfer complete\\n",
       "Sending: A\nBytes Sent: 3 BPS:9\r\nTransfer complete\n"},
      {"a\\r\\rb", "b"},
      {"last\\r", "last\r"},
      {"\\r\\n\\n", "\r\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    testing_support::SocketPairLine line;
    const PeerRun run =
        RunPeer({"sh", "-c", std::string("printf '") + row.said + "' >&2"}, ".",
                line.door_descriptor(), nullptr, Clock::now() + std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.report, row.kept);
  }
}

}  // namespace
}  // namespace uldzm
