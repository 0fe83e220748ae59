// The test oracle of door::FindFilesBbsDescriptions (door/bbs/files_bbs_descriptions.h), the
// FILES.BBS matcher the run uses: the rule stated one line at a time, for tests, benchmarks and
// fuzz targets to compare against.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace testing_support {

// The description of `file_name` in the FILES.BBS of `directory` (empty = the current
// directory): characters 14 to 93 of the first line (lines cut at 255 characters) in which
// `file_name` occurs anywhere, case-sensitively, filled up with blanks to 80. 80 blanks when
// the file cannot be opened, when a read error comes first, when no line matches, and for an
// empty `file_name`. Reads through `text_buffer`. Never fails.
std::string FindFilesBbsDescription(std::string_view directory, std::string_view file_name,
                                    std::span<std::uint8_t> text_buffer);

}  // namespace testing_support
