// Everything that happens to the files the caller sent during the transfer: unwanted names,
// the archive-credit rule, the description, the move into the upload directory under a free
// name, the file list, the upload log, the activity log and FileDoor's update file. Every step
// of every arrival goes through the run's journal first (door/upload/run_journal.h), so that a
// run that dies half-way is finished by a later one, exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

class Door;
class RunJournal;
struct JournalContents;

enum class UploadMode {
  kAskCaller,  // this run's caller describes each arrival
  kRecovered,  // the arrivals of an earlier run that died: nobody is asked or told
};

struct UploadOptions {
  UploadMode mode = UploadMode::kAskCaller;
  // The journal the steps are written to (null: the run's own) and what it says was done
  // already (a dead run's journal read back; null: nothing).
  RunJournal* journal = nullptr;
  JournalContents* history = nullptr;
};

// Handles every arrival in the temporary directory (first those the journal knows of, then
// the rest, those under names the DOS view cannot show given their 8.3 names first:
// door/upload/dos_named_arrivals.h), then sends the summaries. Ends the run only when FileDoor's
// update file can be neither opened nor created. A list, log or update file that cannot be
// written is reported (activity log and local screen), never silently.
// Reads: the installed BbsType, QuickBbsPath and FileDoorUpdFile; TempDir, UploadDir, StartDir,
// StartTime, CallerName, UserNumber, AnsiColour, PrivateUploads, TouchUploads, UploadLogFile,
// FilesCountMark, UnwantedFiles and UnwantedFileCount, ArchiveExtensions and
// ArchiveExtensionCount, NoArchiveCredit; the transfer contract's work files and descriptions.
// Sets: UpdateRecord, UploadsUnfinished. Moves the arrivals into UploadDir; writes its
// FILES.BBS, UploadLogFile, the activity log, FileDoorUpdFile and the journal.
// Ends the run with "Unable to create " and the file's name when FileDoorUpdFile can be neither
// opened nor created.
// True when nothing is left for a later run: every arrival placed (or unwanted and deleted),
// every credit written.
bool ProcessUploads(Door& door);
bool ProcessUploads(Door& door, const UploadOptions& options);

// False when the sysop declared `name` unwanted (an exact match, no wildcards).
bool IsWantedFile(const Door& door, std::string_view name);

// The kilobytes credited for an upload of `kilobytes` with `extension`: all of them for an
// archive (or when no archive extension is configured), else whole hundreds of kilobytes at
// NoArchiveCredit percent. Computed in 32 bits, so big uploads keep their figure.
std::uint32_t CreditedKilobytes(const Door& door, std::string_view extension,
                                std::uint32_t kilobytes);

}  // namespace door
