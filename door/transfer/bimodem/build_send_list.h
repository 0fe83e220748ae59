// The send list BIMODEM.PTH: one record per file that FileDoor's request list names, each with
// its description from the FILES.BBS of the file's directory, and the sysop's include file last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bimodem_files.h"
#include "door/transfer/bimodem/bimodem_work_files.h"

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

struct SendListRecord {
  char verify_files = 'Y';
  std::string path;         // cut or filled up to 80 characters
  std::string description;  // cut or filled up to 80 characters

  std::array<std::uint8_t, kSendListRecordSize> Bytes() const;
};

// Writes BIMODEM.PTH (SendListFile of `files`) from FileDoor's request list (RequestListFile): one
// record per line, in order, then the installed IncludeFile when there is one. With UserInfoMode
// "F" counts the requested files (8 bits, wrapping) and their bytes into SendFileCount and
// SendByteCount. A request list that cannot be opened or read ends the run with
// "Error on FD$$$$$$.TMP"; a send list that cannot be created or written with "Error on " and
// its path.
// Reads: the installed IncludeFile, UserInfoMode and VerifyFiles; RequestListFile,
// SendListFile.
// Sets: SendFileCount, SendByteCount. Writes SendListFile.
// Ends the run with "Error on FD$$$$$$.TMP" or "Error on " and SendListFile.
void BuildSendList(Door& door, const BimodemWorkFiles& files);

}  // namespace door
