// What lrzsz says on standard error about each file, read back into per-file results.
//   sz -vv:   "Sending: NAME", progress "Bytes Sent: N/ TOTAL BPS:... ETA ...", and once the
//             receiver has acknowledged the file's end "Bytes Sent: N   BPS:R" (no "/");
//             "sz: skipped: NAME" when the receiver declined the file.
//   rz -vv:   "Receiving: NAME", progress lines with "ETA", and once the file is closed after
//             its end "Bytes received: N/ TOTAL   BPS:R" (no "ETA").
// Lines end in CR or LF. A file whose final line never came did not go through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uldzm {

struct FileReport {
  std::string name;         // as lrzsz printed it
  bool complete = false;    // its final line came
  std::uint64_t bytes = 0;  // from the final line
  std::uint64_t total = 0;  // rz: the length announced; sz: as bytes
  std::uint64_t cps = 0;    // lrzsz's "BPS", which counts bytes
};

// The files of an sz run, in the order it took them.
std::vector<FileReport> ReadSendReport(std::string_view report);
// The files of an rz run, in the order they came.
std::vector<FileReport> ReadReceiveReport(std::string_view report);

}  // namespace uldzm
