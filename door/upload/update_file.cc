#include "door/upload/update_file.h"

#include <algorithm>
#include <string>

#include "door/activity_log.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files.h"

namespace door {
namespace {

std::uint16_t Get16(const std::array<std::uint8_t, kUpdateRecordSize>& rec, std::size_t at) {
  return static_cast<std::uint16_t>(rec[at] | (rec[at + 1] << 8));
}

void Put16(std::array<std::uint8_t, kUpdateRecordSize>& rec, std::size_t at, std::uint16_t v) {
  rec[at] = static_cast<std::uint8_t>(v & 0xFF);
  rec[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Opens the update file for reading and writing, creating it only when it does not exist yet:
// an existing file that cannot be opened is never emptied.
bool OpenUpdateFile(platform::DosFile& file, const std::string& name, bool& created) {
  created = false;
  platform::Status st = file.Open(name, platform::OpenMode::kReadWrite);
  if (st.ok()) return true;
  if (st.error() != platform::DosError::kFileNotFound) return false;
  st = file.CreateNew(name);
  created = st.ok();
  if (st.ok()) return true;
  // Another node created it in the meantime.
  return st.error() == platform::DosError::kFileExists &&
         file.Open(name, platform::OpenMode::kReadWrite).ok();
}

}  // namespace

void StartUpdateRecord(Door& door) {
  auto& rec = door.run().UpdateRecord;
  rec.fill(0);
  rec[kUpdMarker] = 1;
  Put16(rec, kUpdUserNumber, door.run().UserNumber);
  std::string_view name = door.run().CallerName;
  std::copy_n(name.begin(), std::min(name.size(), kUpdCallerNameSize - 1),
              rec.begin() + kUpdCallerName);
  rec[kUpdSignature] = 0x4A;
  rec[kUpdSignature + 1] = 0x53;
}

void AddToUpdateRecord(Door& door, std::uint16_t kilobytes) {
  auto& rec = door.run().UpdateRecord;
  std::uint16_t count = static_cast<std::uint16_t>(Get16(rec, kUpdUploadCount) + 1);
  Put16(rec, kUpdUploadCount, count);
  Put16(rec, kUpdKilobytes, static_cast<std::uint16_t>(Get16(rec, kUpdKilobytes) + kilobytes));
  if (count >= kUploadsPerRecord) {
    AppendUpdateRecord(door);
    Put16(rec, kUpdUploadCount, 0);
    Put16(rec, kUpdKilobytes, 0);
  }
}

void SetPendingCredit(Door& door, std::uint16_t uploads, std::uint16_t kilobytes) {
  Put16(door.run().UpdateRecord, kUpdUploadCount, uploads);
  Put16(door.run().UpdateRecord, kUpdKilobytes, kilobytes);
}

std::uint16_t PendingUploads(const Door& door) {
  return Get16(door.run().UpdateRecord, kUpdUploadCount);
}

std::uint16_t PendingKilobytes(const Door& door) {
  return Get16(door.run().UpdateRecord, kUpdKilobytes);
}

void FinishUpdateRecord(Door& door) {
  if (Get16(door.run().UpdateRecord, kUpdUploadCount) != 0) AppendUpdateRecord(door);
}

void AppendUpdateRecord(Door& door) {
  const std::string name = door.config().FileDoorUpdFile();
  platform::DosFile file;
  bool created = false;
  if (!OpenUpdateFile(file, name, created)) EndRun(door, "Unable to create ");
  const auto& rec = door.run().UpdateRecord;
  // Nodes sharing the file (and FileDoor, or any program that locks it) take turns, so that two
  // doors never write the same record slot.
  bool ok = file.LockExclusive().ok();
  std::uint32_t size = 0;
  ok = ok && file.Size(size).ok();
  const auto at = static_cast<std::uint32_t>(size / kUpdateRecordSize * kUpdateRecordSize);
  if (ok) {
    std::uint32_t written = 0;
    ok = file.Seek(at).ok() &&
         file.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), written).ok() &&
         written == rec.size() && file.Sync().ok();
    // A record is whole or absent: a torn one is cut away again.
    if (!ok) {
      file.TruncateAt(at);
      file.Sync();
    }
  }
  ok = file.Close().ok() && ok;
  if (created) platform::SyncDirectoryOf(name);
  if (!ok) {
    ReportFailure(door, "Unable to write " + name + ": " +
                            std::to_string(Get16(rec, kUpdUploadCount)) + " upload(s), " +
                            std::to_string(Get16(rec, kUpdKilobytes)) + " kb of " +
                            door.run().CallerName.str() + " not credited");
  }
}

}  // namespace door
