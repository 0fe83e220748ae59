#include "door/upload/dos_named_arrivals.h"

#include <vector>

#include "common/dos_names.h"
#include "common/sealed_line.h"
#include "common/staged_uploads.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/upload/run_journal.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace door {
namespace {

using Kind = platform::HostEntry::Kind;

// After the safe name itself, this many other names are tried (as uldzm does).
constexpr unsigned kOtherNames = 9999;

bool IsHex8(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

bool IsDoorsOwnEntry(std::string_view name) {
  if (name == kJournalName || name == common::kStagingDirName) return true;
  for (std::string_view prefix : {std::string_view(".ULD"), std::string_view(".DSZ")}) {
    if (name.starts_with(prefix) && IsHex8(name.substr(prefix.size()))) return true;
  }
  return false;
}

DosNamedArrivals GiveArrivalsDosNames(Door& door, std::string_view dir,
                                      const std::set<std::string>& reserved) {
  DosNamedArrivals result;
  std::vector<platform::HostDirEntry> entries;
  if (!platform::ListHostEntries(dir, entries).ok()) return result;
  const std::string base = platform::WithTrailingSeparator(dir);
  for (const platform::HostDirEntry& e : entries) {
    if (IsDoorsOwnEntry(e.host_name)) continue;
    const std::string safe = common::SafeDosName(e.host_name);
    // A name the DOS view shows is an arrival as it is when it is its own safe name, or when the
    // journal knows it already.
    if (e.shown && (common::UpperCase(e.host_name) == safe ||
                    reserved.count(common::UpperCase(e.host_name)) != 0)) {
      continue;
    }
    const std::string sent = common::EscapeField(e.host_name);
    if (e.entry.kind != Kind::kFile) {
      // Shown links and devices are the arrivals' own business (left alone and logged there).
      if (e.shown) continue;
      if (e.entry.kind == Kind::kDirectory) {
        if (!platform::RemoveHostEntry(dir, e).ok()) {
          LogActivity(door, "ULD left " + sent + " in " + std::string(dir) +
                                " alone: a directory that is not empty");
        }
        continue;
      }
      LogActivity(door,
                  "ULD removed " + sent + " from " + std::string(dir) + ": not a regular file");
      platform::RemoveHostEntry(dir, e);
      continue;
    }
    bool renamed = false;
    for (unsigned n = 0; n <= kOtherNames && !renamed; ++n) {
      const std::string candidate = n == 0 ? safe : common::OtherDosName(safe, n);
      if (reserved.count(candidate) != 0 || result.received_as.count(candidate) != 0 ||
          platform::LookAt(base + candidate).kind != Kind::kMissing) {
        continue;
      }
      // Logged before the rename: a crash in between logs it again, never not at all.
      LogActivity(door, "ULD took in " + candidate + ", received as " + sent);
      const platform::Status moved = platform::RenameHostEntry(dir, e, candidate);
      if (moved.ok()) {
        platform::SyncDirectoryOf(base + candidate);
        result.received_as[candidate] = e.host_name;
        renamed = true;
      } else if (moved.error() != platform::DosError::kFileExists) {
        break;
      }
    }
    if (!renamed) {
      LogActivity(door, "Unable to rename " + sent + " in " + std::string(dir) +
                            ": it stays there for a later run");
      result.complete = false;
    }
  }
  return result;
}

}  // namespace door
