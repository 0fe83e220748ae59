// Everything that happens to the files the caller sent during the transfer: unwanted names,
// the archive-credit rule, the description, the move into the upload directory under a free
// name, the file list, the upload log, the activity log and FileDoor's update file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace door {

class Door;

enum class UploadMode {
  kAskCaller,  // this run's caller describes each arrival
  kRecovered,  // the arrivals of an earlier run that died: nobody is asked or told
};

struct UploadOptions {
  UploadMode mode = UploadMode::kAskCaller;
  // Credit that the earlier run had counted but not yet written, and its arrivals whose credit
  // is counted already (in that count or in a record it wrote).
  std::uint16_t pending_count = 0;
  std::uint16_t pending_kilobytes = 0;
  std::vector<std::string> already_counted;
  // Descriptions the earlier run's caller gave for arrivals it could not place.
  std::vector<std::pair<std::string, std::string>> descriptions;
};

// Handles every arrival in the temporary directory, then sends the summaries. Ends the run
// only when FileDoor's update file can be neither opened nor created. A list, log or update
// file that cannot be written is reported (activity log and local screen), never silently.
// Reads: the installed BbsType, QuickBbsPath and FileDoorUpdFile; TempDir, UploadDir, StartDir,
// StartTime, BimodemDesFile, CallerName, UserNumber, AnsiColour, PrivateUploads, TouchUploads,
// UploadLogFile, FilesCountMark, UnwantedFiles and UnwantedFileCount, ArchiveExtensions and
// ArchiveExtensionCount, NoArchiveCredit.
// Sets: UpdateRecord. Moves the arrivals into UploadDir; writes its FILES.BBS, UploadLogFile,
// the activity log, FileDoorUpdFile and the run's lock file.
// Ends the run with "Unable to create " when FileDoorUpdFile can be neither opened nor created.
void ProcessUploads(Door& door);
void ProcessUploads(Door& door, const UploadOptions& options);

// False when the sysop declared `name` unwanted (an exact match, no wildcards).
bool IsWantedFile(const Door& door, std::string_view name);

// The kilobytes credited for an upload of `kilobytes` with `extension`: all of them for an
// archive (or when no archive extension is configured), else whole hundreds of kilobytes at
// NoArchiveCredit percent. Computed in 32 bits, so big uploads keep their figure.
std::uint32_t CreditedKilobytes(const Door& door, std::string_view extension,
                                std::uint32_t kilobytes);

}  // namespace door
