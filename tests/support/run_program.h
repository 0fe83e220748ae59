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
};

// Starts `program` with `args` (without argv[0]) and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options);

// The path of libfaketime, or empty when it is not installed.
std::string FaketimeLibrary();

}  // namespace testing_support
