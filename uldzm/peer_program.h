// A peer program (lrzsz's sz or rz) run on the caller's line: its standard input and output are
// the line, its standard error is collected as its report. The line can pass through a filter
// on its way to the peer, and the run has a deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace uldzm {

// Sees every byte that comes from the line before the peer does, and may change it.
class LineFilter {
 public:
  virtual ~LineFilter() = default;
  // Appends to `out` the bytes to hand to the peer for `from_line` (possibly held back for
  // later, or changed).
  virtual void Pass(std::string_view from_line, std::string& out) = 0;
  // Appends what is still held back, when the line has ended.
  virtual void Flush(std::string& out) = 0;
};

// What a run is given besides the line.
struct PeerStart {
  // The caller must send the first byte of ZMODEM (ZPAD or ZDLE, a header or a cancel) within
  // this long, or the peer is stopped; zero: no such limit.
  std::chrono::steady_clock::duration answer_within{};
  // Bytes of the line that an earlier run read and its peer never took: handed to this peer
  // first, as if they came from the line now.
  std::string input;
  // The peer's output comes through this process too (it is small for a receiver), so that it
  // cannot go on alone: should this process be killed, the peer's next write fails and ends it
  // (rz otherwise reads the end of its input and removes the file it was receiving). Without,
  // it writes to the line itself, and the line's bytes it never read go back in `unread`.
  bool relay_output = false;
};

// True when `program` can be started: a path naming an executable file, or a name found as one
// along PATH (as execvp looks).
bool CanRun(const std::string& program);

// Writes `bytes` whole to the line (waiting at most a few seconds for room); false when the line
// has gone or stays full.
bool WriteToLine(int line, std::string_view bytes);

struct PeerRun {
  bool started = false;  // false: the program could not be started (`report` says why)
  int exit_code = -1;    // -1 when a signal ended it
  int end_signal = 0;
  bool deadline_passed = false;  // it was stopped because the deadline came
  bool line_ended = false;       // the caller hung up (the line's end was seen) while it ran
  bool unanswered = false;       // stopped because the caller never answered in time
  // From the caller's first byte of ZMODEM to the peer's end: how long the transfer took. Zero
  // when the caller never sent one.
  std::chrono::steady_clock::duration answered_for{};
  std::string report;  // what it wrote to standard error, less what it rewrote in place (CR)
  std::string unread;  // the line's bytes it never took (for the next peer)
};

// Runs `argv` (argv[0] a program path or a name looked up in PATH) in host directory `cwd` on
// the line `line`, and waits for it. The peer writes to the line itself (unless
// `start.relay_output`); what it reads comes from a pipe that this process fills from the line in
// blocks, through `filter` when one is given, so that the caller's first answer and the line's
// end are seen here without a look at every byte. When the deadline passes the peer is stopped
// (SIGTERM, as lrzsz cancels the transfer on it; SIGKILL 2 s later); so it is when `stop` (if
// given) answers true, when the caller does not answer within `start.answer_within`, and when the
// line has ended (after at most 1 s for the peer to read what the caller sent last). The peer's end
// is seen through a pidfd (one wait for it in all). The peer gets the default SIGPIPE, no
// descriptor of ours besides the line, and SIGTERM should this process die before it. The
// caller ignores SIGPIPE (`InstallDoorSignals`): a peer that has gone is an error of write.
PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& cwd, int line,
                LineFilter* filter, std::chrono::steady_clock::time_point deadline,
                bool (*stop)() = nullptr, const PeerStart& start = {});

}  // namespace uldzm
