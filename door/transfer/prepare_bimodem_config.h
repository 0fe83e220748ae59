// The private copy of Bimodem's configuration in the run's temporary directory, pointed at the
// temporary directory, its log and the send list.
#pragma once

#include <cstddef>

namespace door {

class Door;

// BimodemConfigRecord: the window of Bimodem's configuration file that the door reads and
// changes, from the start of the file. Text fields are plain characters filled up with blanks.
inline constexpr std::size_t kBimodemConfigSize = 655;
inline constexpr std::size_t kBimodemConfigPathWidth = 80;

enum BimodemConfigOffset : std::size_t {
  kBimodemUploadDir = 121,  // upload directory
  kBimodemLogFile = 201,    // transfer log file
  kBimodemSendList = 281,   // file holding the list of files to send
  kBimodemOptionA = 555,    // option byte, set to "Y"
  kBimodemOptionB = 556,    // option byte, set to "Y"
};

// Copies the installed BimodemCfgFile to BimodemCfgCopyFile, takes Bimodem's upload directory
// from it into UploadDir (upper case, with a trailing backslash unless empty) and checks that
// the directory exists, then points the copy's upload directory, log file and send list at
// TempDir, BimodemLogFile and SendListFile and sets its two option bytes to "Y". Only the
// bytes the file holds are changed: a shorter file keeps its length, a longer one its tail.
// The sysop's own file is never changed. Ends the run with "Unable to copy Bimodem CFG file",
// "Error on BIMODEM.CFG" or "Upload path in BIMODEM.CFG not found".
// Reads: the installed BimodemCfgFile; BimodemCfgCopyFile, TempDir, BimodemLogFile,
// SendListFile, StartDir.
// Sets: UploadDir. Writes BimodemCfgCopyFile.
void PrepareBimodemConfig(Door& door);

}  // namespace door
