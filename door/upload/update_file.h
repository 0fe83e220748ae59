// FileDoor's update file: one 325-byte record for every batch of up to 20 accepted uploads,
// telling FileDoor who uploaded, how many files and how many kilobytes they earn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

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

// Told where a record is about to be written (its byte position in the file, with the file's
// lock held) and what it counts, just before the write: a run journal notes it there, so that
// a later run can tell whether the record landed. Giving false stops the write.
using UpdateRecordNote =
    std::function<bool(std::uint32_t at, std::uint16_t uploads, std::uint16_t kilobytes)>;

// The 325 bytes of a record for `user_number` and `caller_name` with its two counters.
std::array<std::uint8_t, 325> UpdateRecordBytes(std::uint16_t user_number,
                                                std::string_view caller_name, std::uint16_t uploads,
                                                std::uint16_t kilobytes);
// True when the update file holds exactly `record` at byte `at`.
bool HasUpdateRecordAt(std::string_view file, std::uint32_t at,
                       const std::array<std::uint8_t, 325>& record);

// Fills the record for this caller with both counters at 0.
void StartUpdateRecord(Door& door);
// Counts one upload of `kilobytes` credited kilobytes; the 20th of a batch appends the record
// and starts the next batch. True unless that record was not written.
bool AddToUpdateRecord(Door& door, std::uint16_t kilobytes, const UpdateRecordNote& note = {});
// The counters of the batch not yet appended: uploads and their credited kilobytes.
void SetPendingCredit(Door& door, std::uint16_t uploads, std::uint16_t kilobytes);
std::uint16_t PendingUploads(const Door& door);
std::uint16_t PendingKilobytes(const Door& door);
// Appends the record of the last, incomplete batch, if it counts any upload. True unless that
// record was not written.
bool FinishUpdateRecord(Door& door, const UpdateRecordNote& note = {});
// Appends the record at the end of FileDoorUpdFile (an incomplete last record is overwritten)
// under the file's lock, on the disk before it returns; true when it landed. A record is whole
// or absent: a failed write cuts the file back to its whole records and is reported (activity
// log and local screen) with the uploads it leaves uncredited, which the run's journal keeps
// for the next run. Ends the run with "Unable to create " and the file's name when the file
// can be neither opened nor created.
bool AppendUpdateRecord(Door& door, const UpdateRecordNote& note = {});

}  // namespace door
