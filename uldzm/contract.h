// The files and the command line that the door shares with its transfer program: the command
// tail, the private BIMODEM.CFG, the send list BIMODEM.PTH and the lines of BIMODEM.LOG. All of
// it pure: bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uldzm {

// The command tail the door gives its transfer program, split at blanks:
//   "/" + character 16, the description file, "/B" rate, "/L" port, "/T" minutes, "/S" bytes.
struct TransferRequest {
  std::string description_file;  // "BIMODEM.DES"; never written (ZMODEM has no descriptions)
  std::uint32_t rate = 0;        // bits per second; 0 when unknown
  int port = -1;                 // FOSSIL port, 0 = COM1 ("/L 1")
  std::uint32_t minutes = 0;     // minutes the caller has left
  std::uint32_t byte_limit = 0;  // bytes the caller may still download
};

// Reads the command tail. Switches may come in any order and in either case; "/L", "/T" and
// "/S" are required. False with a one-line reason when the tail cannot be used.
bool ParseCommandTail(const std::vector<std::string>& args, TransferRequest& request,
                      std::string& error);

// The three DOS paths of the private BIMODEM.CFG (80-byte fields at 121, 201 and 281, blanks and
// NULs around them removed). A field beyond the end of a short file is empty.
struct TransferConfig {
  std::string upload_dir;  // with a trailing backslash unless empty or ending in ":"
  std::string log_file;
  std::string send_list;
};
TransferConfig ReadTransferConfig(std::string_view cfg);

// The paths of the send list's 248-byte records (80 bytes at 8), in order; an incomplete record
// at the end is ignored, an empty path skipped.
std::vector<std::string> ReadSendList(std::string_view records);

// Chooses, in list order, the files to send: each one whose bytes, added to those of the files
// chosen before it, stay within `byte_limit` and can go out within `minutes` at `rate` bps (ten
// bits a byte; a rate of 0 sets no time limit here). A file that would pass either limit is
// not sent; a later, smaller one still may be. Gives the indexes of `sizes` chosen.
std::vector<std::size_t> ChooseDownloads(const std::vector<std::uint32_t>& sizes,
                                         std::uint32_t byte_limit, std::uint32_t minutes,
                                         std::uint32_t rate);

// One line of BIMODEM.LOG (without its line end): the byte count in columns 1-10, `direction`
// ('S' sent, 'R' received) in column 12, the rate in cps right-aligned in columns 31-35 and "cps"
// after it, the DOS path from column 43. A file that failed (`cps` empty) has " 0.0" in columns
// 34-37, which the door takes as "not transferred".
std::string LogLine(char direction, std::uint64_t bytes, std::optional<std::uint64_t> cps,
                    std::string_view dos_path);

}  // namespace uldzm
