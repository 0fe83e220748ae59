// Host services of the installer beyond the shared DOS layer: where its own program file lies,
// and a terminal that is put right again when a signal ends the program.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The host directory that holds the running program's file (from /proc/self/exe, links
// resolved), without a trailing slash; nothing when the host cannot tell.
std::optional<std::string> OwnProgramDir();

// From now on, when SIGHUP, SIGTERM or SIGINT ends the program, the keyboard's terminal gets
// its mode back (RestoreTerminal) and the terminal on standard output its colours reset and its
// cursor shown, before the handler found at the call or the default action runs. Call it after
// the host keyboard has been opened. Signals that are ignored stay ignored.
void GuardTerminalOnSignals();

}  // namespace platform
