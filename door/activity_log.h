// The activity log: one dated line per event, in QuickBBS's SYSTEM.LOG or in ULD.LOG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace door {

class Door;

// Appends one dated line to the BBS's activity log. A line that cannot be written is lost,
// and the local screen says so; the run goes on. False when the line was lost.
// Reads: the installed BbsType and QuickBbsPath, the clock, AnsiColour.
bool LogActivity(Door& door, std::string_view text);

// The activity log's path (SYSTEM.LOG of QuickBBS, ULD.LOG of the current directory), empty
// when this BBS keeps none.
std::string ActivityLogPath(const Door& door);
// The whole line LogActivity writes for `text` now: date, time and the text, cut at 255.
std::string ActivityLine(Door& door, std::string_view text);
// Appends a line made by ActivityLine, telling `before_write` where it will begin (see
// common::AppendTextLine); a lost line is said on the local screen. False when it was lost.
bool AppendActivityLine(Door& door, std::string_view line,
                        const std::function<bool(std::uint32_t at)>& before_write);

// Something the door wrote did not reach its file (a full disk, a read-only list): the text
// goes to the activity log and, in light red, to the local screen. Never to the caller.
void ReportFailure(Door& door, std::string_view text);

}  // namespace door
