// FileDoor's control file: the few of FileDoor's keywords that decide how uploads are treated.
#pragma once

namespace door {

class Door;

// Reads FileDoor's control file (the installed FileDoorCfgFile) into the run state: private
// uploads, the upload log, the download counter mark, touching uploads, unwanted file names,
// archive extensions and the credit for uploads that are not archives. A missing or unreadable
// file leaves the defaults; nothing here ends the run. Expects the list counts at 0 and
// FilesCountMark empty, as PrepareRun leaves them.
// Reads: the installed FileDoorCfgFile, through TextBuffer.
// Sets: PrivateUploads, UploadLogFile, FilesCountMark, TouchUploads, UnwantedFiles and
// UnwantedFileCount, ArchiveExtensions and ArchiveExtensionCount, NoArchiveCredit.
void ReadFileDoorControl(Door& door);

}  // namespace door
