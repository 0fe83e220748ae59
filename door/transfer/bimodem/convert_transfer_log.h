// Turns Bimodem's log into the DSZ-style log that FileDoor accounts downloads from.
#pragma once

namespace door {

class Door;
struct BimodemWorkFiles;

// For every file that Bimodem's log reports as sent, writes one DSZ-style line to the file that
// DSZLOG names (created anew). Never ends the run: a missing Bimodem log or a DSZ log that
// cannot be created is noted in the activity log and the run goes on.
// Reads: BimodemLogFile of `files` (through TextBuffer), DszLogFile, DszBaudRate, TempDir.
// Sets: nothing. Writes DszLogFile.
void ConvertTransferLog(Door& door, const BimodemWorkFiles& files);

}  // namespace door
