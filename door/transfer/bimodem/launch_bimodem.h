// The transfer itself: Bimodem's command line, the spawning line and status bars on the local
// screen, and the run of Bimodem (or, in local mode, the sysop's shell or the notice screen).
#pragma once

#include <string>

namespace door {

class Door;
struct RunState;

// The command tail handed to Bimodem: " /", 10h, " BIMODEM.DES /B <baud> /L <port> /T <time
// left> /S <byte limit>".
std::string CommandTail(const RunState& r);

// Runs Bimodem in the temporary directory (swapped out when SwapPath is set), or in local mode
// the shell or the notice screen; logs a non-zero result; removes any old DSZ-style log. Never
// ends the run. A door told to stop (SIGTERM) before this starts nothing.
// Reads: the installed BimodemProgram, SwapPath, LocalShell and UserInfoMode; TempDir, StartDir,
// BaudRateText, ComPortText, TimeLeft, ByteLimit, LocalMode, AnsiColour, CallerName,
// CallerCity, SendFileCount, SendByteCount, TimeLimit, DszLogFile.
// Sets: nothing; the current directory is StartDir again afterwards. Deletes DszLogFile.
void LaunchBimodem(Door& door);

// The five-second notice on the local screen that stands in for Bimodem in local mode.
void ShowLocalModeScreen(Door& door);

}  // namespace door
