// Finishing the uploads of runs that died. A run killed while the transfer program ran or while
// its caller described the uploads (SIGKILL, a crash, a power cut) leaves its temporary
// directory behind, with its journal (door/upload/run_journal.h) unlocked and maybe uploads in
// it, or in its transfer program's staging directory (door/upload/take_in_staged.h). The next run
// in the same directory takes in the staged uploads and finishes that run's work from its
// journal, as that earlier caller's: placed, listed with the caller's description (or the
// transfer program's, or the carrier-lost text), logged, and credited to the earlier caller,
// each exactly once; then the directory goes.
//
// Only what this door made is trusted: a directory and journal owned by the door's user, that
// no group or other user may write, no symbolic link among them, a journal this door wrote and
// whose upload directory is this BBS's own. Anything else is left alone and named in the
// activity log.
#pragma once

#include <string_view>

namespace door {

class Door;

// True when `name` has the form of a run's temporary directory: eight hexadecimal digits.
bool IsRunDirectoryName(std::string_view name);

// Finishes every run directory under StartDir (other than this run's own) whose journal exists
// and is not locked, and removes the empty run directories that runs killed before their
// journal existed (or after it was removed) leave. Nobody is asked or told; the activity log
// says what was recovered.
// Reads: StartDir, TempDir, UploadDir, and the journals of the run directories.
// Sets: nothing in the end; while it finishes a dead run, TempDir, UserNumber, CallerName and
// StartTime hold that run's values, and the transfer contract reads that run's descriptions
// (TransferContract::SwitchToDeadRun; ProcessUploads works on them); every field is restored
// afterwards. Removes the directories it empties.
void RecoverStrandedRuns(Door& door);

}  // namespace door
