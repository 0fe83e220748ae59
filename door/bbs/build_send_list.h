// The send list BIMODEM.PTH: one record per file that FileDoor's request list names, each with
// its description from the FILES.BBS of the file's directory, and the sysop's include file last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bimodem_files.h"
#include "platform/files/text_blocks.h"

namespace door {

class Door;

// SendListRecord: its layout is shared with the transfer program (common/bimodem_files.h).
using common::kSendListDescription;
using common::kSendListFieldWidth;
using common::kSendListOptions;
using common::kSendListPath;
using common::kSendListRecordSize;
using common::kSendListSecond;
using common::kSendListVerify;

// The description given to the include file's record.
inline constexpr std::string_view kIncludeFileDescription =
    "File inserted by the System Operator (SysOp)";

// Widths of the two parts of a requested path that the FILES.BBS lookup takes.
inline constexpr std::size_t kMaxLookupDirectory = 67;
inline constexpr std::size_t kMaxLookupFileName = 64;

struct SendListRecord {
  char verify_files = 'Y';
  std::string path;         // cut or filled up to 80 characters
  std::string description;  // cut or filled up to 80 characters

  std::array<std::uint8_t, kSendListRecordSize> Bytes() const;
};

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

// Writes BIMODEM.PTH (SendListFile) from FileDoor's request list (RequestListFile): one record
// per line, in order, then the installed IncludeFile when there is one. With UserInfoMode "F"
// counts the requested files (8 bits, wrapping) and their bytes into SendFileCount and
// SendByteCount. A request list that cannot be opened or read ends the run with
// "Error on FD$$$$$$.TMP"; a send list that cannot be created or written with "Error on " and
// its path.
// Reads: the installed IncludeFile, UserInfoMode and VerifyFiles; RequestListFile,
// SendListFile.
// Sets: SendFileCount, SendByteCount. Writes SendListFile.
// Ends the run with "Error on FD$$$$$$.TMP" or "Error on " and SendListFile.
void BuildSendList(Door& door);

}  // namespace door
