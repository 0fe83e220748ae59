// The uploads a transfer program left in its staging directory. uldzm receives into .ULDZM
// inside the run's temporary directory and takes its uploads in itself when rz ends; when it dies
// first (killed, out of memory), the whole uploads are still there, and the door takes them in
// after the transfer program returns, or a later run does it for a run that died
// (common/staged_uploads.h says how, and why every upload comes through exactly once).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace door {

class Door;

// Places every whole staged upload of the run directory `dir` (a DOS path) in `dir` under the
// caller's name made a safe 8.3 name, or the next free other name, so that ProcessUploads takes
// it as an arrival; no name in `taken` (arrivals a journal knows of) is given. Removes every
// other staged file, logging "ULD removed incomplete upload NAME (GOT of LENGTH bytes)" first
// (NAME: the caller's safe name; a file the manifest does not name is logged under its staging
// name with LENGTH 0). Anything that is not a regular file of the door's own is left where it is
// and logged, and the staging directory stays with it. Nothing to do without a staging
// directory.
// Reads: the activity log settings. Writes the activity log.
void TakeInStagedUploads(Door& door, std::string_view dir, const std::set<std::string>& taken = {});

}  // namespace door
