#include "door/run_lock.h"

#include <string>

#include "common/text.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "door/upload/update_file.h"
#include "platform/files.h"

namespace door {
namespace {

constexpr std::string_view kHeader = "ULD RUN";
constexpr std::size_t kMaxRecord = 4096;
constexpr std::size_t kMaxCounted = 100;
constexpr std::size_t kMaxDescription = 77;

std::string LockPath(const RunState& r) {
  return r.TempDir.str() + "\\" + std::string(kRunLockName);
}

std::uint16_t ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 5) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value > 0xFFFF ? 0 : static_cast<std::uint16_t>(value);
}

RunRecord RecordOf(Door& door, const std::vector<std::string>& counted = {},
                   const std::vector<std::pair<std::string, std::string>>& described = {}) {
  const RunState& r = door.run();
  RunRecord record;
  record.user_number = r.UserNumber;
  record.caller_name = r.CallerName.str();
  record.upload_dir = r.UploadDir.str();
  record.pending_count = PendingUploads(door);
  record.pending_kilobytes = PendingKilobytes(door);
  record.counted = counted;
  record.described = described;
  return record;
}

// Rewrites the whole record in place, on the disk before the run goes on.
void WriteRecord(Door& door, const RunRecord& record) {
  platform::DosFile& lock = door.run_lock();
  if (!lock.is_open()) return;
  const std::string text = FormatRunRecord(record);
  std::uint32_t written = 0;
  if (!lock.Seek(0).ok() ||
      !lock.Write(text.data(), static_cast<std::uint32_t>(text.size()), written).ok() ||
      written != text.size()) {
    ReportFailure(door, "Unable to write " + lock.path() +
                            ": a crash now would leave this run's uploads uncredited");
    return;
  }
  lock.Truncate();
  lock.Sync();
}

}  // namespace

std::string FormatRunRecord(const RunRecord& record) {
  std::string text(kHeader);
  text += "\r\n";
  auto line = [&](std::string_view key, const std::string& value) {
    text += std::string(key) + "=" + value + "\r\n";
  };
  line("USER", std::to_string(record.user_number));
  line("NAME", std::string(common::Cut(record.caller_name, 35)));
  line("UPLOADDIR", std::string(common::Cut(record.upload_dir, 79)));
  line("PENDING", std::to_string(record.pending_count));
  line("PENDINGKB", std::to_string(record.pending_kilobytes));
  std::string names;
  for (std::size_t i = 0; i < record.counted.size() && i < kMaxCounted; ++i) {
    if (i > 0) names += ' ';
    names += common::Cut(record.counted[i], 12);
  }
  line("COUNTED", names);
  for (std::size_t i = 0; i < record.described.size() && i < kMaxCounted; ++i) {
    const auto& [name, description] = record.described[i];
    line("DESCRIBED", std::string(common::Cut(name, 12)) + " " +
                          std::string(common::Cut(description, kMaxDescription)));
  }
  return text;
}

RunRecord ParseRunRecord(std::string_view text) {
  RunRecord record;
  text = common::Cut(text, kMaxRecord);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    // Values are the door's own texts: no control characters belong in them.
    std::string clean(value);
    for (char& c : clean) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    if (key == "USER") {
      record.user_number = ParseNumber(value);
    } else if (key == "NAME") {
      record.caller_name = common::Cut(clean, 35);
    } else if (key == "UPLOADDIR") {
      record.upload_dir = common::Cut(clean, 79);
    } else if (key == "PENDING") {
      record.pending_count = ParseNumber(value);
    } else if (key == "PENDINGKB") {
      record.pending_kilobytes = ParseNumber(value);
    } else if (key == "DESCRIBED") {
      const std::size_t blank = clean.find(' ');
      if (blank != std::string::npos && blank > 0 && record.described.size() < kMaxCounted) {
        record.described.emplace_back(common::Cut(clean.substr(0, blank), 12),
                                      common::Cut(clean.substr(blank + 1), kMaxDescription));
      }
    } else if (key == "COUNTED") {
      std::string_view rest = clean;
      while (!rest.empty() && record.counted.size() < kMaxCounted) {
        std::size_t blank = rest.find(' ');
        std::string_view name = rest.substr(0, blank);
        if (!name.empty()) record.counted.emplace_back(common::Cut(name, 12));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
    }
  }
  return record;
}

bool CreateRunLock(Door& door) {
  platform::DosFile& lock = door.run_lock();
  if (!lock.CreateNew(LockPath(door.run())).ok()) return false;
  if (!lock.TryLockExclusive().ok()) {
    lock.Close();
    return false;
  }
  WriteRecord(door, RecordOf(door));
  platform::SyncDirectoryOf(LockPath(door.run()));
  return true;
}

void RecordRunCaller(Door& door) {
  WriteRecord(door, RecordOf(door));
}

void RecordRunProgress(Door& door, const std::vector<std::string>& counted,
                       const std::vector<std::pair<std::string, std::string>>& described) {
  WriteRecord(door, RecordOf(door, counted, described));
}

void ReleaseRunLock(Door& door) {
  platform::DosFile& lock = door.run_lock();
  if (!lock.is_open()) return;
  const std::string path = lock.path();
  std::string pattern = door.run().TempDir.str() + "\\*.*";
  platform::DirSearch search;
  platform::DirEntry entry;
  const bool holds_files = search.First(pattern, 0x21, entry).ok();
  lock.Close();
  if (!holds_files) platform::EraseFile(path);
}

}  // namespace door
