// FileDoor's update file: one 325-byte record for every batch of up to 20 accepted uploads,
// telling FileDoor who uploaded, how many files and how many kilobytes they earn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace door {

class Door;

// Offsets in the update record.
enum UpdateRecordOffset : std::size_t {
  kUpdMarker = 0,      // the value 1
  kUpdUserNumber = 1,  // 16 bits
  kUpdCallerName = 3,  // 36 bytes, zero-terminated, no count byte
  kUpdCallerNameSize = 36,
  kUpdUploadCount = 299,  // 16 bits, 1 to 20
  kUpdKilobytes = 301,    // 16 bits, wraps above 65535
  kUpdSignature = 307,    // the bytes 4Ah 53h
};
inline constexpr std::uint16_t kUploadsPerRecord = 20;

// Fills the record for this caller with both counters at 0.
void StartUpdateRecord(Door& door);
// Counts one upload of `kilobytes` credited kilobytes; the 20th of a batch appends the record
// and starts the next batch.
void AddToUpdateRecord(Door& door, std::uint16_t kilobytes);
// The counters of the batch not yet appended: uploads and their credited kilobytes.
void SetPendingCredit(Door& door, std::uint16_t uploads, std::uint16_t kilobytes);
std::uint16_t PendingUploads(const Door& door);
std::uint16_t PendingKilobytes(const Door& door);
// Appends the record of the last, incomplete batch, if it counts any upload.
void FinishUpdateRecord(Door& door);
// Appends the record at the end of FileDoorUpdFile (an incomplete last record is overwritten)
// under the file's lock, on the disk before it returns. A record is whole or absent: a failed
// write cuts the file back to its whole records and is reported (activity log and local
// screen) with the uploads it leaves uncredited. Ends the run with "Unable to create " when the
// file can be neither opened nor created.
void AppendUpdateRecord(Door& door);

}  // namespace door
