// The run's lock file: a hidden file in the temporary directory, created with the directory and
// locked for the whole run. A temporary directory whose lock file is not locked belongs to a run
// that died (killed, a crash, a power cut); the next run in the same directory takes its uploads
// in. The file records what that needs: the caller, the upload directory and the credit that was
// counted but not yet written to FileDoor's update file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace door {

class Door;

// Its name in the temporary directory; the dot keeps it out of the DOS view, so it is never
// taken for an upload.
inline constexpr std::string_view kRunLockName = ".ULDRUN";

// What the lock file records.
struct RunRecord {
  std::uint16_t user_number = 0;
  std::string caller_name;  // at most 35 characters
  std::string upload_dir;   // at most 79 characters, ending in a backslash; empty: not known yet
  std::uint16_t pending_count = 0;  // uploads counted for the update file, not yet written
  std::uint16_t pending_kilobytes = 0;
  // Arrivals still in the temporary directory whose credit is counted already (in the pending
  // count, or in a record written): the one being described, and any left behind.
  std::vector<std::string> counted;
  // The descriptions of arrivals left behind (all names taken, or no room), as their caller
  // gave them: name and text.
  std::vector<std::pair<std::string, std::string>> described;
};

// The record as the lock file holds it: "KEY=value" lines ending in CR LF.
std::string FormatRunRecord(const RunRecord& record);
// Reads a record back. Unknown lines are skipped, values are cut to their widths, and a number
// that does not parse reads as 0: the file may have been cut short when its run died.
RunRecord ParseRunRecord(std::string_view text);

// Creates the lock file in the run's new temporary directory and locks it. False when that
// fails (the directory is then not this run's to use).
bool CreateRunLock(Door& door);
// Writes the caller and the upload directory of the run into its lock file. A step of the run;
// it lives here with the other users of the lock file's record.
// Reads: UserNumber, CallerName, UploadDir, TempDir.
// Sets: nothing. Writes the lock file.
void RecordRunCaller(Door& door);
// Writes the credit counted so far, the arrivals in the temporary directory it covers, and the
// descriptions of those left behind.
void RecordRunProgress(Door& door, const std::vector<std::string>& counted,
                       const std::vector<std::pair<std::string, std::string>>& described);
// At the end of the run: the lock file goes when the temporary directory holds nothing else it
// shows, so that the directory can be removed; an upload left in it keeps the lock file, and a
// later run takes the upload in.
void ReleaseRunLock(Door& door);

}  // namespace door
