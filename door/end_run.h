// The single way in which a run ends.
#pragma once

#include <string_view>

namespace door {

class Door;

// Removes the work files and the empty temporary directory, releases the run lock, goes back to
// the start directory, waits (remote only) for text handed to the FOSSIL driver to be sent,
// reports a non-empty `message` to the activity log and the local screen, restores the screen
// colours and ends the program: exit code 0 without a message, 16 with.
// Reads: the work files' paths of the transfer contract (RemoveWorkFiles), TempDir, StartDir,
// LocalMode, AnsiColour, StartAttr.
[[noreturn]] void EndRun(Door& door, std::string_view message);

}  // namespace door
