// The transfer itself: Bimodem's command line, the spawning line and status bars on the local
// screen, the run of Bimodem (or, in local mode, the sysop's shell or the notice screen), and
// the banner that greets the caller afterwards.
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
void LaunchBimodem(Door& door);

// The five-second notice on the local screen that stands in for Bimodem in local mode.
void ShowLocalModeScreen(Door& door);

// The four-line box that greets the caller (and the local screen) after the transfer.
void ShowBanner(Door& door);

}  // namespace door
