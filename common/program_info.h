// The two switches every Linux program answers, --help and --version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// When the first of `args` (the arguments after the program name) is "--help" or "--version",
// writes `help` or `version` (each followed by a line feed) to standard output and answers true:
// the program then ends with exit code 0. Any other first argument answers false and writes
// nothing, so the program's own switch rules apply to it.
bool WriteProgramInfo(const std::vector<std::string>& args, std::string_view help,
                      std::string_view version);

}  // namespace common
