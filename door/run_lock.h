// The run's lock and journal file: a hidden file in the temporary directory, created with the
// directory and locked for the whole run. A temporary directory whose journal is not locked
// belongs to a run that died (killed, a crash, a power cut); the next run in the same directory
// finishes its uploads from the journal (door/upload/run_journal.h says what it holds).
#pragma once

namespace door {

class Door;

// Creates the journal in the run's new temporary directory, for the run's user alone, locks it
// and writes its first entry. False when that fails (the directory is then not this run's to
// use).
// Reads: TempDir, StartTime.
bool CreateRunLock(Door& door);
// Writes the caller and the upload directory of the run into its journal. A step of the run; it
// lives here with the other users of the journal file.
// Reads: UserNumber, CallerName, UploadDir, TempDir.
// Sets: nothing. Writes the journal.
void RecordRunCaller(Door& door);
// At the end of the run: the journal goes when nothing is left for a later run to finish (no
// upload in the temporary directory, no staged upload, no credit or line that did not reach its
// file), so that the directory can be removed; otherwise it stays, and a later run finishes the
// work.
// Reads: TempDir, UploadsUnfinished.
void ReleaseRunLock(Door& door);

}  // namespace door
