// Runs a program as a child for end-to-end tests and collects what it wrote to standard output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not exit normally
  int end_signal = 0;  // the signal that ended it, when one did
  std::string output;  // standard output, read through a pipe
  // CPU seconds (user and system) and peak resident memory in KiB of the program, together with
  // the children it waited for (the larger peak of them); for benchmarks.
  double cpu_seconds = 0;
  long peak_rss_kb = 0;
};

struct ProgramOptions {
  std::string cwd;                                        // host directory to start in
  std::map<std::string, std::optional<std::string>> env;  // set (or, with nothing, unset)
  bool close_stdout = false;                              // start with handle 1 closed
  // Standard output is a pipe whose reader has gone before the child starts: every write to it
  // fails (EPIPE, and SIGPIPE unless the child ignores it). Nothing is collected.
  bool stdout_reader_gone = false;
  // Pins the clock of the child with libfaketime to this local time ("1990-03-07 21:45:10").
  std::string faked_time;
  // When set, the child keeps exactly these descriptors open besides 0, 1 and 2 (made
  // inheritable, at the same numbers), as a BBS hands a caller's connection to a door; every
  // other descriptor is closed for it. Unset: the child inherits what is not close-on-exec.
  std::optional<std::vector<int>> inherited_fds;
};

// A child started by StartProgram that has not been waited for yet.
struct RunningProgram {
  int pid = -1;
  int output_fd = -1;  // the read end of its standard output
};

// Starts `program` with `args` (without argv[0]) and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options);

// Starts `program` without waiting: several programs can then run side by side (a door and the
// caller on the other end of its line). FinishProgram collects the output and waits.
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const ProgramOptions& options);
ProgramRun FinishProgram(RunningProgram& running);

// Sends `signal` to the process `pid`; false when there is no such process.
bool SignalProcess(int pid, int signal);
// True when the process `pid` has ended: there is no such process any more, or it is a zombie
// that nobody has reaped yet.
bool ProcessGone(int pid);

// The path of libfaketime, or empty when it is not installed.
std::string FaketimeLibrary();

}  // namespace testing_support
