// Host services of the installer beyond the shared DOS layer: where its own program file lies,
// a terminal that is put right again when a signal ends the program, and writes to a terminal or
// pipe that has gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console/screen_terminal.h"

namespace installer {

// The host directory that holds the running program's file (from /proc/self/exe, links
// resolved), without a trailing slash; nothing when the host cannot tell.
std::optional<std::string> OwnProgramDir();

// The installer is done with its terminal: the mirror (when there is one) puts the cursor below
// its screen with a non-empty `message` there. A failure's message also goes to standard error
// as "uldcfg: <message>", except where standard error is that same terminal and shows it
// already; the message of a success goes to standard output when no mirror showed it.
void LeaveInstallerTerminal(platform::ScreenTerminal* mirror, std::string_view message,
                            bool failed);

// From now on, when SIGHUP, SIGTERM or SIGINT ends the program, the keyboard's terminal gets
// its mode back (RestoreTerminal) and the terminal on standard output its colours reset and its
// cursor shown, before the handler found at the call or the default action runs. Call it after
// the host keyboard has been opened. Signals that are ignored stay ignored.
void GuardTerminalOnSignals();

// From now on a write to a terminal or pipe that has gone fails instead of ending the program
// (SIGPIPE ignored).
void IgnoreBrokenPipes();

}  // namespace installer
