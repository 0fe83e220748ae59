// FILES.BBS descriptions of requested files: a requested path split into the directory whose
// FILES.BBS is read and the name looked for, and the matcher that finds the descriptions of many
// names in one read of that file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/text_blocks.h"

namespace door {

// A description as FILES.BBS gives it: characters 14 to 93 of a line, filled up with blanks.
inline constexpr std::size_t kFilesBbsDescriptionWidth = 80;

// Widths of the two parts of a requested path that the FILES.BBS lookup takes.
inline constexpr std::size_t kMaxLookupDirectory = 67;
inline constexpr std::size_t kMaxLookupFileName = 64;

// Splits a requested path at its last backslash or colon. The directory keeps that colon, and
// that backslash only at a root ("C:\FILES\A.ZIP" -> "C:\FILES", "A.ZIP"; "C:\A.ZIP" -> "C:\";
// "C:A.ZIP" -> "C:"; "\A.ZIP" -> "\"; "A.ZIP" -> ""). The directory is cut at 67 characters,
// the file name at 64.
void SplitRequestPath(std::string_view path, std::string& directory, std::string& file_name);

// For each of `file_names`, the description of that name in the FILES.BBS of `directory` (empty
// = the current directory): characters 14 to 93 of the first line (lines cut at 255 characters)
// in which the name occurs anywhere, case-sensitively, filled up with blanks to 80. 80 blanks
// when the file cannot be opened, when a read error comes first, when no line matches, and for
// an empty name. The file is read once for all of them, `block_size` bytes at a time
// (platform/files/text_blocks.h), and reading stops as soon as every name has its line. Never
// fails.
// (tests/support/files_bbs_oracle.h states the same rule one name at a time, for tests.)
std::vector<std::string> FindFilesBbsDescriptions(
    std::string_view directory, const std::vector<std::string>& file_names,
    std::size_t block_size = platform::TextBlockReader::kDefaultBlockSize);

}  // namespace door
