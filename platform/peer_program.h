// A peer program (lrzsz's sz or rz) run on the caller's line: its standard input and output are
// the line, its standard error is collected as its report. The line can pass through a filter
// on its way to the peer, and the run has a deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Sees every byte that comes from the line before the peer does, and may change it.
class LineFilter {
 public:
  virtual ~LineFilter() = default;
  // The bytes to hand to the peer for `from_line` (possibly held back for later, or changed).
  virtual std::string Pass(std::string_view from_line) = 0;
  // What is still held back when the line has ended.
  virtual std::string Flush() = 0;
};

struct PeerRun {
  bool started = false;  // false: the program could not be started (`report` says why)
  int exit_code = -1;    // -1 when a signal ended it
  int end_signal = 0;
  bool deadline_passed = false;  // it was stopped because the deadline came
  bool line_ended = false;       // the caller hung up (the line's end was seen) while it ran
  std::string report;            // everything it wrote to standard error
};

// Runs `argv` (argv[0] a program path or a name looked up in PATH) in host directory `cwd` on
// the line `line`, and waits for it. With `filter`, the line's bytes reach the peer through it
// (relayed by this process); without, the peer reads and writes the line itself and the line is
// only watched for its end. When the deadline passes the peer is stopped (SIGTERM, as lrzsz
// cancels the transfer on it; SIGKILL 2 s later); so it is when `stop` (if given) answers true,
// and when the line has ended (after at most 1 s for the peer to read what the caller sent
// last). The peer gets the default SIGPIPE, no descriptor of ours besides the line, and SIGTERM
// should this process die before it.
PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& cwd, int line,
                LineFilter* filter, std::chrono::steady_clock::time_point deadline,
                bool (*stop)() = nullptr);

}  // namespace platform
