/*
 * Answers --help or --version with the matching text and a line feed on standard output, looking
 * at the first argument alone.
 */
#include "common/program_info.h"

#include <cstdio>

namespace common {

bool WriteProgramInfo(const std::vector<std::string>& args, std::string_view help,
                      std::string_view version) {
  if (args.empty()) return false;
  std::string_view text;
  if (args.front() == "--help") {
    text = help;
  } else if (args.front() == "--version") {
    text = version;
  } else {
    return false;
  }
  // Written by length, as a string_view need not end in a NUL.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace common
