// What lrzsz says on standard error about each file, read back into per-file results.
//   sz -v:    "Sending: NAME" as it offers a file, "sz: skipped: NAME" when the receiver declined
//             it, and at the end "Transfer complete" or "Transfer incomplete". sz offers the
//             next file only once the receiver has acknowledged the end of this one: a file
//             offered and not declined went through when another file followed it, or when the
//             whole transfer was complete.
//   sz -vv:   the same, with progress "Bytes Sent: N/ TOTAL BPS:... ETA ..." (a line a KiB: it
//             costs sz more than the transfer's own work) and once the receiver has
//             acknowledged the file's end "Bytes Sent: N   BPS:R" (no "/").
//   rz -vv:   "Receiving: NAME", progress lines with "ETA", and once the file is closed after
//             its end "Bytes received: N/ TOTAL   BPS:R" (no "ETA").
// Lines end in CR or LF. A file whose final line never came did not go through (sz -v: as said).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uldzm {

struct FileReport {
  std::string name;         // as lrzsz printed it
  bool complete = false;    // it went through
  bool counted = false;     // its final line came, with the bytes and rate below
  std::uint64_t bytes = 0;  // from the final line
  std::uint64_t total = 0;  // rz: the length announced; sz: as bytes
  std::uint64_t cps = 0;    // lrzsz's "BPS", which counts bytes
};

// The files of an sz run, in the order it took them.
std::vector<FileReport> ReadSendReport(std::string_view report);
// The files of an rz run, in the order they came.
std::vector<FileReport> ReadReceiveReport(std::string_view report);

}  // namespace uldzm
