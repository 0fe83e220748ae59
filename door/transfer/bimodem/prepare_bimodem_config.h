// The private copy of Bimodem's configuration in the run's temporary directory, pointed at the
// temporary directory, its log and the send list.
#pragma once

#include <cstddef>

#include "common/bimodem_files.h"
#include "door/transfer/bimodem/bimodem_work_files.h"

namespace door {

class Door;

// BimodemConfigRecord: its layout is shared with the transfer program (common/bimodem_files.h).
using common::kBimodemConfigPathWidth;
using common::kBimodemConfigSize;
using common::kBimodemLogFile;
using common::kBimodemOptionA;
using common::kBimodemOptionB;
using common::kBimodemSendList;
using common::kBimodemUploadDir;

// Copies the installed BimodemCfgFile to BimodemCfgCopyFile, takes Bimodem's upload directory
// from it into UploadDir (upper case, with a trailing backslash unless empty) and checks that
// the directory exists, then points the copy's upload directory, log file and send list at
// TempDir, BimodemLogFile and SendListFile and sets its two option bytes to "Y". Only the
// bytes the file holds are changed: a shorter file keeps its length, a longer one its tail.
// The sysop's own file is never changed. Ends the run with "Unable to copy Bimodem CFG file",
// "Error on BIMODEM.CFG" or "Upload path in BIMODEM.CFG not found".
// Reads: the installed BimodemCfgFile; TempDir, StartDir; BimodemCfgCopyFile, BimodemLogFile,
// SendListFile of `files`.
// Sets: UploadDir. Writes BimodemCfgCopyFile.
void PrepareBimodemConfig(Door& door, const BimodemWorkFiles& files);

}  // namespace door
