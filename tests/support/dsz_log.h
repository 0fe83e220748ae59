// A DSZ-style log line as the programs that read DSZ logs take it apart: split at blanks, the code
// from token 1, the cps from token 5 and the file name from token 11 (counted from 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The words of `line`: runs of characters other than blank, carriage return and line feed.
std::vector<std::string> SplitAtBlanks(std::string_view line);

// Expects `line` (one line, its line end allowed) to split into the twelve tokens of a sent
// file: "S", `size`, `rate`, "bps", a number, "cps", "0", "errors", "0", "4096", `name`, "-1".
void ExpectDszTokens(std::string_view line, std::uint32_t size, std::uint32_t rate,
                     const std::string& name);

}  // namespace testing_support
