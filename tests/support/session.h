// A whole remote session for end-to-end tests: the built door and the scripted caller started
// side by side on the two ends of a socket pair, as a BBS hands a caller's connection to a door
// (ULD_FOSSIL_0=fd:N, the descriptor inherited).
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace testing_support {

struct SessionRun {
  ProgramRun door;       // the door's exit code and local console
  ProgramRun caller;     // the caller's exit code (and what it printed)
  std::string received;  // every byte the caller received, unchanged
};

// One session. Several can run at the same time (two nodes of one BBS).
class Session {
 public:
  // Starts `door` with `door_args` and `door_options` (ULD_FOSSIL_0 is set to the door's end of
  // the line), and `caller` with `caller_args` plus "--fd N --transcript <file>" on the other
  // end; the transcript is written under `scratch_dir`.
  void Start(const std::string& door, const std::vector<std::string>& door_args,
             ProgramOptions door_options, const std::string& caller,
             std::vector<std::string> caller_args, const std::string& scratch_dir);
  // Waits for both programs.
  SessionRun Finish();
  // The door's process id while it runs (between Start and Finish), for a test that signals it.
  int door_pid() const { return door_.pid; }

 private:
  RunningProgram door_;
  RunningProgram caller_;
  std::string transcript_;
};

// Start and Finish in one.
SessionRun RunSession(const std::string& door, const std::vector<std::string>& door_args,
                      ProgramOptions door_options, const std::string& caller,
                      std::vector<std::string> caller_args, const std::string& scratch_dir);

}  // namespace testing_support
