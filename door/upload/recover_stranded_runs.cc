#include "door/upload/recover_stranded_runs.h"

#include <string>
#include <vector>

#include "common/file_utils.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "door/run_lock.h"
#include "door/upload/process_uploads.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {
namespace {

constexpr std::uint8_t kDirectoriesToo = platform::kAttrDirectory;
constexpr std::string_view kWorkFiles[] = {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG",
                                           "BIMODEM.DES"};

std::string Joined(std::string_view dir, std::string_view name) {
  return platform::WithTrailingSeparator(dir) + std::string(name);
}

std::uint32_t HexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    value <<= 4;
    value |= static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}

// Takes in the uploads of the dead run in `dir`, whose lock file `lock` is now ours.
void Recover(Door& door, const std::string& dir, platform::DosFile& lock) {
  std::string text(4096, '\0');
  std::uint32_t got = 0;
  lock.Read(text.data(), static_cast<std::uint32_t>(text.size()), got);
  text.resize(got);
  const RunRecord record = ParseRunRecord(text);

  // The steps work on the run's state: for the earlier run's uploads it is that run's caller,
  // directory and start time, and afterwards this run's again.
  RunState& r = door.run();
  const RunState saved = r;
  r.TempDir = dir;
  r.BimodemDesFile = Joined(dir, "BIMODEM.DES");
  r.UserNumber = record.user_number;
  r.CallerName = record.caller_name;
  if (!record.upload_dir.empty()) r.UploadDir = record.upload_dir;
  // The directory's name is the earlier run's start: packed date and time.
  std::string_view name = std::string_view(dir).substr(dir.size() - 8);
  r.StartTime = HexValue(name);

  UploadOptions options;
  options.mode = UploadMode::kRecovered;
  options.pending_count = record.pending_count;
  options.pending_kilobytes = record.pending_kilobytes;
  options.already_counted = record.counted;
  options.descriptions = record.described;
  // Without an upload directory nothing can be placed: the uploads wait for a later run.
  if (!r.UploadDir.empty()) ProcessUploads(door, options);
  r = saved;

  for (std::string_view work : kWorkFiles) common::DeleteFile(Joined(dir, work));
  platform::DirSearch search;
  platform::DirEntry entry;
  const bool holds_files = search.First(Joined(dir, "*.*"), 0x21, entry).ok();
  const std::string lock_path = lock.path();
  lock.Close();
  if (holds_files) {
    LogActivity(door, "ULD left uploads of an interrupted run in " + dir);
    return;
  }
  platform::EraseFile(lock_path);
  platform::RemoveDir(dir);
  platform::SyncDirectoryOf(dir);
}

}  // namespace

bool IsRunDirectoryName(std::string_view name) {
  if (name.size() != 8) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void RecoverStrandedRuns(Door& door) {
  const std::string start = door.run().StartDir.str();
  const std::string own = door.run().TempDir.str();
  if (start.empty()) return;

  std::vector<std::string> dirs;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (platform::Status st = search.First(Joined(start, "*.*"), kDirectoriesToo, entry); st.ok();
       st = search.Next(entry)) {
    if ((entry.attr & platform::kAttrDirectory) == 0 || !IsRunDirectoryName(entry.name)) continue;
    const std::string dir = Joined(start, entry.name);
    if (dir != own) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    platform::DosFile lock;
    // No lock file: not a directory this door made, or made by a run between its first two
    // steps; either way not ours to judge.
    if (!lock.Open(Joined(dir, kRunLockName), platform::OpenMode::kReadWrite).ok()) continue;
    // Locked: a live run (another node started in the same directory).
    if (!lock.TryLockExclusive().ok()) continue;
    Recover(door, dir, lock);
  }
}

}  // namespace door
