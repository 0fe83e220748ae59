// The activity log: one dated line per event, in QuickBBS's SYSTEM.LOG or in ULD.LOG.
#pragma once

#include <string_view>

namespace door {

class Door;

// Appends one dated line to the BBS's activity log. A line that cannot be written is lost,
// and the local screen says so; the run goes on. False when the line was lost.
// Reads: the installed BbsType and QuickBbsPath, the clock, AnsiColour.
bool LogActivity(Door& door, std::string_view text);

// Something the door wrote did not reach its file (a full disk, a read-only list): the text
// goes to the activity log and, in light red, to the local screen. Never to the caller.
void ReportFailure(Door& door, std::string_view text);

}  // namespace door
