// One run of uldzm in the door's temporary directory: the downloads of the send list with sz,
// then the caller's uploads with rz into the staging directory .ULDZM of the upload directory,
// each file written down in the staging manifest before rz can create it
// (common/staged_uploads.h), then taken in; and the log for the door.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "uldzm/contract.h"

namespace uldzm {

// What the run did, line by line as BIMODEM.LOG gets it.
struct TransferResult {
  std::vector<std::string> log_lines;
  std::string note;         // a problem worth a line on standard error (the run went on)
  bool line_ended = false;  // the caller hung up: nothing more was tried
  bool unanswered = false;  // the caller's terminal never answered ZMODEM: nothing more tried
};

struct TransferPlan {
  TransferRequest request;
  TransferConfig config;
  int line = -1;  // the caller's line, a clean 8-bit stream
  std::chrono::steady_clock::time_point deadline;
  std::string sz = "sz";  // lrzsz's programs (a path, or a name looked up in PATH)
  std::string rz = "rz";
  // How long the caller's terminal has to answer ZMODEM (its first header or a cancel) before
  // the transfer is given up.
  std::chrono::steady_clock::duration answer_within = std::chrono::seconds(60);
};

// The line the caller sees before the transfer starts: what it is and how to skip it.
inline constexpr std::string_view kStartNotice =
    "ZMODEM transfer: start ZMODEM in your terminal; Ctrl-X five times skips it.\r\n";

// Sends, receives and places the files; writes nothing but the uploads and the staging directory,
// which it removes once everything in it is taken in (killed before that, it leaves the directory
// to the door: door/upload/take_in_staged.h). Never ends the program.
TransferResult RunTransfer(const TransferPlan& plan);

// Writes `lines` to the DOS file `path`, created anew, each line ending in CR LF; false when it
// cannot be written whole.
bool WriteLog(const std::string& path, const std::vector<std::string>& lines);

}  // namespace uldzm
