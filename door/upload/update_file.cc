#include "door/upload/update_file.h"

#include <algorithm>
#include <string>

#include "door/activity_log.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/files.h"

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

std::array<std::uint8_t, kUpdateRecordSize> UpdateRecordBytes(std::uint16_t user_number,
                                                              std::string_view caller_name,
                                                              std::uint16_t uploads,
                                                              std::uint16_t kilobytes) {
  std::array<std::uint8_t, kUpdateRecordSize> rec{};
  rec[kUpdMarker] = 1;
  Put16(rec, kUpdUserNumber, user_number);
  std::copy_n(caller_name.begin(), std::min(caller_name.size(), kUpdCallerNameSize - 1),
              rec.begin() + kUpdCallerName);
  rec[kUpdSignature] = 0x4A;
  rec[kUpdSignature + 1] = 0x53;
  Put16(rec, kUpdUploadCount, uploads);
  Put16(rec, kUpdKilobytes, kilobytes);
  return rec;
}

bool HasUpdateRecordAt(std::string_view file, std::uint32_t at,
                       const std::array<std::uint8_t, kUpdateRecordSize>& record) {
  platform::DosFile in;
  if (!in.Open(file, platform::OpenMode::kRead).ok() || !in.Seek(at).ok()) return false;
  std::array<std::uint8_t, kUpdateRecordSize> found{};
  std::uint32_t got = 0;
  return in.Read(found.data(), kUpdateRecordSize, got).ok() && got == kUpdateRecordSize &&
         found == record;
}

void StartUpdateRecord(Door& door) {
  door.run().UpdateRecord = UpdateRecordBytes(door.run().UserNumber, door.run().CallerName, 0, 0);
}

bool AddToUpdateRecord(Door& door, std::uint16_t kilobytes, const UpdateRecordNote& note) {
  auto& rec = door.run().UpdateRecord;
  std::uint16_t count = static_cast<std::uint16_t>(Get16(rec, kUpdUploadCount) + 1);
  Put16(rec, kUpdUploadCount, count);
  Put16(rec, kUpdKilobytes, static_cast<std::uint16_t>(Get16(rec, kUpdKilobytes) + kilobytes));
  if (count < kUploadsPerRecord) return true;
  const bool landed = AppendUpdateRecord(door, note);
  Put16(rec, kUpdUploadCount, 0);
  Put16(rec, kUpdKilobytes, 0);
  return landed;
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

bool FinishUpdateRecord(Door& door, const UpdateRecordNote& note) {
  if (Get16(door.run().UpdateRecord, kUpdUploadCount) == 0) return true;
  return AppendUpdateRecord(door, note);
}

bool AppendUpdateRecord(Door& door, const UpdateRecordNote& note) {
  const std::string name = door.config().FileDoorUpdFile();
  platform::DosFile file;
  bool created = false;
  const bool opened = OpenUpdateFile(file, name, created);
  // A symbolic link the door may not write through (one another user put there) is a file that
  // cannot be written, as on a full disk: the credit waits for a later run. Anything else that
  // can be neither opened nor created ends the run.
  if (!opened && platform::LookAt(name).kind != platform::HostEntry::Kind::kLink) {
    EndRun(door, "Unable to create " + name);
  }
  const auto& rec = door.run().UpdateRecord;
  // Nodes sharing the file (and FileDoor, or any program that locks it) take turns, so that two
  // doors never write the same record slot.
  bool ok = opened && file.LockExclusive().ok();
  std::uint32_t size = 0;
  ok = ok && file.Size(size).ok();
  const auto at = static_cast<std::uint32_t>(size / kUpdateRecordSize * kUpdateRecordSize);
  // The journal learns where the record goes before it can be seen there.
  ok = ok && (!note || note(at, Get16(rec, kUpdUploadCount), Get16(rec, kUpdKilobytes)));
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
                            door.run().CallerName.str() + " kept for the next run");
  }
  return ok;
}

}  // namespace door
