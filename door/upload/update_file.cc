#include "door/upload/update_file.h"

#include <algorithm>
#include <string>

#include "door/door.h"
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
bool OpenUpdateFile(platform::DosFile& file, const std::string& name) {
  platform::Status st = file.Open(name, platform::OpenMode::kReadWrite);
  if (st.ok()) return true;
  if (st.error() != platform::DosError::kFileNotFound) return false;
  st = file.CreateNew(name);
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

void FinishUpdateRecord(Door& door) {
  if (Get16(door.run().UpdateRecord, kUpdUploadCount) != 0) AppendUpdateRecord(door);
}

void AppendUpdateRecord(Door& door) {
  platform::DosFile file;
  if (!OpenUpdateFile(file, door.config().FileDoorUpdFile())) door.EndRun("Unable to create ");
  // Nodes sharing the file take turns, so that two doors never write the same record slot.
  file.LockExclusive();
  std::uint32_t size = 0;
  file.Size(size);
  file.Seek(static_cast<std::uint32_t>(size / kUpdateRecordSize * kUpdateRecordSize));
  const auto& rec = door.run().UpdateRecord;
  std::uint32_t written = 0;
  file.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), written);
  file.Close();
}

}  // namespace door
