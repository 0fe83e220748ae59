#include "door/upload/recover_stranded_runs.h"

#include <set>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "common/staged_uploads.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "door/upload/process_uploads.h"
#include "door/upload/run_journal.h"
#include "door/upload/take_in_staged.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/text/ascii.h"

namespace door {
namespace {

using Kind = platform::HostEntry::Kind;

constexpr std::uint8_t kDirectoriesToo = platform::kAttrDirectory;
constexpr std::string_view kStagingName = common::kStagingDirName;
// A journal is a few hundred bytes an upload; anything larger than this is not one of ours.
constexpr std::uint32_t kMaxJournal = 4 * 1024 * 1024;

std::string Joined(std::string_view dir, std::string_view name) {
  return platform::WithTrailingSeparator(dir) + std::string(name);
}

// Finishes the dead run in `dir` from its journal, which `file` holds open and locked.
void Recover(Door& door, const std::string& dir, platform::DosFile& file,
             JournalContents& contents) {
  RunJournal journal(file);
  // A line torn by the crash goes before this run adds its own.
  if (!journal.CutTo(contents.good_length)) return;

  // The steps work on the run's state: for the earlier run's uploads it is that run's caller,
  // directory, start time and descriptions, and afterwards this run's again.
  RunState& r = door.run();
  TransferContract& transfer = door.transfer();
  const RunState saved = r;
  r.TempDir = dir;
  transfer.SwitchToDeadRun(dir);
  r.UserNumber = contents.user_number;
  r.CallerName = contents.caller_name;
  r.StartTime = contents.start_time;
  r.UploadsUnfinished = false;
  // What its transfer program was still receiving: the whole files become arrivals, under names
  // the journal does not already use.
  std::set<std::string> journaled;
  for (const ArrivalHistory& a : contents.arrivals) journaled.insert(a.name);
  TakeInStagedUploads(door, dir, journaled);
  UploadOptions options;
  options.mode = UploadMode::kRecovered;
  options.journal = &journal;
  options.history = &contents;
  const bool complete = ProcessUploads(door, options) &&
                        platform::LookAt(Joined(dir, kStagingName)).kind == Kind::kMissing;
  r = saved;
  transfer.BackToOwnRun();

  if (!complete) {
    LogActivity(door, "ULD left uploads of an interrupted run in " + dir);
    return;
  }
  for (std::string_view work : transfer.WorkFiles()) common::DeleteFile(Joined(dir, work));
  // A DSZ-style log the dead run was writing under its own name beside the real one (the node's
  // DSZLOG is the same for every run of the node): FileDoor never saw it, and nobody will.
  const std::string dsz = door.run().DszLogFile.str();
  const std::size_t dsz_cut = dsz.find_last_of("\\/:");
  const std::size_t dir_cut = dir.find_last_of("\\/:");
  std::string stray = (dsz_cut == std::string::npos ? std::string() : dsz.substr(0, dsz_cut + 1)) +
                      ".DSZ" + (dir_cut == std::string::npos ? dir : dir.substr(dir_cut + 1));
  if (platform::IsHostNamedPath(dsz)) stray = platform::NameHostPath(stray);
  const platform::HostEntry stray_entry = platform::LookAt(stray);
  if (!dsz.empty() && stray_entry.kind == Kind::kFile && stray_entry.ours)
    platform::EraseFile(stray);
  // Removed while still locked: a run waiting for the lock finds no journal left to finish.
  platform::EraseFile(file.path());
  file.Close();
  platform::RemoveDir(dir);
  platform::SyncDirectoryOf(dir);
}

// True when the directory shows any file besides the run's work files.
bool HoldsFiles(Door& door, const std::string& dir) {
  platform::DirSearch search;
  platform::DirEntry entry;
  for (platform::Status st = search.First(Joined(dir, "*.*"), 0, entry); st.ok();
       st = search.Next(entry)) {
    bool work = false;
    for (std::string_view name : door.transfer().WorkFiles()) work = work || entry.name == name;
    if (!work) return true;
  }
  return false;
}

// Reads the whole journal; false when it is too big to be one of ours.
bool ReadJournal(platform::DosFile& file, std::string& text) {
  std::uint32_t size = 0;
  if (!file.Size(size).ok() || size > kMaxJournal || !file.Seek(0).ok()) return false;
  text.assign(size, '\0');
  std::uint32_t got = 0;
  if (!file.Read(text.data(), size, got).ok()) return false;
  text.resize(got);
  return true;
}

// Looks at one run directory; finishes it when it is a dead run of this door's.
void Consider(Door& door, const std::string& dir) {
  auto refuse = [&](std::string_view why) {
    LogActivity(door, "ULD left " + dir + " alone: " + std::string(why));
  };
  const platform::HostEntry found = platform::LookAt(dir);
  if (found.kind != Kind::kDirectory) {
    refuse("not a directory the door made");
    return;
  }
  if (!found.ours || found.others_may_write) {
    refuse("another user owns it or may write into it");
    return;
  }
  // From here on the directory judged is the one worked in, through its held descriptor, even
  // should its name be given to another.
  if (!platform::HoldDirectory(dir, &found).ok()) {
    refuse("it changed while it was looked at");
    return;
  }
  struct Release {
    const std::string& dir;
    ~Release() { platform::ReleaseDirectory(dir); }
  } release{dir};
  const std::string journal_path = Joined(dir, kJournalName);
  const platform::HostEntry journal = platform::LookAt(journal_path);
  if (journal.kind == Kind::kMissing) {
    // A run killed before its journal existed, or after it removed it: an empty directory
    // goes (removing fails while anything is in it).
    if (platform::RemoveDir(dir).ok()) platform::SyncDirectoryOf(dir);
    return;
  }
  if (journal.kind != Kind::kFile || !journal.ours || journal.others_may_write ||
      journal.links != 1) {
    refuse("its journal is not a file of the door's own");
    return;
  }
  platform::DosFile file;
  if (!file.Open(journal_path, platform::OpenMode::kReadWrite).ok()) return;
  // The file opened is the one looked at (not one put in its place since).
  if (!platform::LookAt(file).SameAs(journal)) {
    refuse("its journal changed while it was looked at");
    return;
  }
  // Locked: a live run (another node started in the same directory).
  if (!file.TryLockExclusive().ok()) return;
  // Finished by another run while this one waited.
  if (platform::LookAt(file).links == 0) return;
  std::string text;
  if (!ReadJournal(file, text)) {
    refuse("its journal is not one the door wrote");
    return;
  }
  JournalContents contents = Replay(text);
  if (contents.good_length == 0 && text.find('\n') == std::string::npos && !HoldsFiles(door, dir)) {
    // Killed before the journal's first line was whole on the disk, so before anything could
    // arrive: the directory goes, with the work files a run makes first.
    for (std::string_view work : door.transfer().WorkFiles()) {
      common::DeleteFile(Joined(dir, work));
    }
    platform::EraseFile(file.path());
    file.Close();
    if (platform::RemoveDir(dir).ok()) platform::SyncDirectoryOf(dir);
    return;
  }
  if (!contents.valid) {
    refuse("its journal is not one the door wrote");
    return;
  }
  const std::string own_upload_dir = door.run().UploadDir.str();
  if (!contents.upload_dir.empty() &&
      !platform::EqualsIgnoringCase(contents.upload_dir, own_upload_dir)) {
    refuse("its journal names the upload directory " + contents.upload_dir + ", not " +
           own_upload_dir);
    return;
  }
  if (own_upload_dir.empty()) return;  // nowhere to place anything: a later run
  Recover(door, dir, file, contents);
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
  for (const std::string& dir : dirs) Consider(door, dir);
}

}  // namespace door
