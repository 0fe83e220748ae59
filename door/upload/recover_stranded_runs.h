// Taking in the uploads of runs that died. A run killed while the transfer program ran or while
// its caller described the uploads (SIGKILL, a crash, a power cut) leaves its temporary
// directory behind, with the uploads in it and its lock file unlocked. The next run in the same
// directory takes them in as that earlier caller's: placed, listed with Bimodem's description
// or the carrier-lost text, logged, and credited to the earlier caller; then the directory goes.
#pragma once

#include <string_view>

namespace door {

class Door;

// True when `name` has the form of a run's temporary directory: eight hexadecimal digits.
bool IsRunDirectoryName(std::string_view name);

// Takes in every run directory under StartDir (other than this run's own) whose lock file
// exists and is not locked. Nobody is asked or told; the activity log says what was recovered.
// Reads: StartDir, TempDir, and the lock files of the run directories.
// Sets: nothing in the end; while it takes in a dead run's uploads, TempDir, BimodemDesFile,
// UserNumber, CallerName, UploadDir and StartTime hold that run's values (ProcessUploads works
// on them) and every field is restored afterwards. Removes the directories it empties.
void RecoverStrandedRuns(Door& door);

}  // namespace door
