// Everything that happens to the files the caller sent during the transfer: unwanted names,
// the archive-credit rule, the description, the move into the upload directory under a free
// name, the file list, the upload log, the activity log and FileDoor's update file.
#pragma once

#include <cstdint>
#include <string_view>

namespace door {

class Door;

// Handles every arrival in the temporary directory, then sends the summaries. Ends the run
// only when FileDoor's update file can be neither opened nor created.
void ProcessUploads(Door& door);

// False when the sysop declared `name` unwanted (an exact match, no wildcards).
bool IsWantedFile(const Door& door, std::string_view name);

// The kilobytes credited for an upload of `kilobytes` with `extension`: all of them for an
// archive (or when no archive extension is configured), else whole hundreds of kilobytes at
// NoArchiveCredit percent. Computed in 32 bits, so big uploads keep their figure.
std::uint32_t CreditedKilobytes(const Door& door, std::string_view extension,
                                std::uint32_t kilobytes);

}  // namespace door
