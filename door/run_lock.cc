/*
 * Keeps a locked journal file open in the temporary directory until the run ends. CreateRunLock
 * makes it once TempDir is set, RecordRunCaller adds the caller, and ReleaseRunLock erases it or
 * leaves it for a later run. The lock file and the journal belong to the door, which is how the
 * three share them between calls.
 */
#include "door/run_lock.h"

#include <cstdio>
#include <string>

#include "common/staged_uploads.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "door/upload/run_journal.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace door {
namespace {

std::string InTempDir(const RunState& r, std::string_view name) {
  return platform::WithTrailingSeparator(r.TempDir.view()) + std::string(name);
}

std::string Hex8(std::uint32_t value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
  return buf;
}

}  // namespace

bool CreateRunLock(Door& door) {
  platform::DosFile& lock = door.run_lock();
  const std::string path = InTempDir(door.run(), kJournalName);
  if (!lock.CreateNew(path).ok()) return false;
  // The first entry is written only once the lock is held. When a step fails the file is closed
  // and erased, so that PrepareRun can remove the directory and try the next name.
  if (!lock.MakePrivate().ok() || !lock.TryLockExclusive().ok() ||
      !door.journal().Note(
          {std::string(kJournalMagic), std::string(kJournalVersion), Hex8(door.run().StartTime)})) {
    lock.Close();
    platform::EraseFile(path);
    return false;
  }
  platform::SyncDirectoryOf(path);
  return true;
}

void RecordRunCaller(Door& door) {
  const RunState& r = door.run();
  RunJournal& journal = door.journal();
  // A failed write is reported and the run goes on; when CALLER fails, UPLOADDIR is not tried.
  if (!journal.Write({"CALLER", std::to_string(r.UserNumber), r.CallerName.str()}, false) ||
      !journal.Note({"UPLOADDIR", r.UploadDir.str()})) {
    ReportFailure(door, "Unable to write " + journal.path() +
                            ": a crash now would leave this run's uploads to nobody");
  }
}

void ReleaseRunLock(Door& door) {
  platform::DosFile& lock = door.run_lock();
  // A run that ended before its journal was made has nothing to release.
  if (!lock.is_open()) return;
  const RunState& r = door.run();
  platform::DirSearch search;
  platform::DirEntry entry;
  const bool holds_files = search.First(InTempDir(r, "*.*"), 0x21, entry).ok();
  const bool holds_staged = platform::LookAt(InTempDir(r, common::kStagingDirName)).kind !=
                            platform::HostEntry::Kind::kMissing;
  // Removed while still locked: a run that recovers this one and waits for the lock finds the
  // journal gone (no links left) and leaves it alone.
  if (!holds_files && !holds_staged && !r.UploadsUnfinished) platform::EraseFile(lock.path());
  lock.Close();
}

}  // namespace door
