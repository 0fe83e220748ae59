// The run's first step: the console channels, the installed check, the start time and
// directory, and the run's own temporary directory with the names of the work files in it.
#pragma once

namespace door {

class Door;

// Opens the console channels (none: exit code 36 and nothing else), resets the local screen,
// refuses a program that is not installed and takes the start time and directory; creates the
// temporary directory, named after the start time, and its run lock.
// Reads: the installed BbsType, the clock, the current directory.
// Sets: StartAttr, LocalMode and AnsiColour (true until the drop files say otherwise),
// UploadDir, FilesCountMark, UnwantedFileCount and ArchiveExtensionCount (cleared), StartTime,
// StartDir, TempDir; the work files' paths of the transfer contract (NameWorkFiles).
// Ends the run with "ULD not installed !!!!", "Unable to create temporary directory !", or when
// the start directory is on no DOS drive or too long for the work files.
void PrepareRun(Door& door);

// Ends the run when the temporary directory's name no longer leads to the directory the run
// made and holds (someone renamed it away and put another in its place), or, with
// `working_dir`, when the current directory is not that directory: "Temporary directory NAME
// was replaced by another !". The transfer program must neither start nor have run there.
void CheckTempDir(Door& door, bool working_dir);

}  // namespace door
