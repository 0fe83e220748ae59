// Runs a program as a child for end-to-end tests and collects what it wrote to standard output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // standard output, read through a pipe
};

struct ProgramOptions {
  std::string cwd;                                        // host directory to start in
  std::map<std::string, std::optional<std::string>> env;  // set (or, with nothing, unset)
  bool close_stdout = false;                              // start with handle 1 closed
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

// The path of libfaketime, or empty when it is not installed.
std::string FaketimeLibrary();

}  // namespace testing_support
