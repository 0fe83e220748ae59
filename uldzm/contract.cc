/*
 * Turns the words and bytes the door hands over into plain values, and a file's result into the
 * text the door reads back. The command tail gives the limits, the configuration names the send
 * list, and the send list gives the paths; ChooseDownloads then picks by size under those limits,
 * and LogLine writes in the other direction. The functions share only the layout constants and
 * keep no state between calls.
 */
#include "uldzm/contract.h"

#include <algorithm>
#include <charconv>

#include "common/bimodem_files.h"
#include "common/text.h"

namespace uldzm {
namespace {

constexpr std::size_t kCfgUploadDir = common::kBimodemUploadDir;
constexpr std::size_t kCfgLogFile = common::kBimodemLogFile;
constexpr std::size_t kCfgSendList = common::kBimodemSendList;
constexpr std::size_t kCfgFieldWidth = common::kBimodemConfigPathWidth;

constexpr std::size_t kSendRecordSize = common::kSendListRecordSize;
constexpr std::size_t kSendPath = common::kSendListPath;
constexpr std::size_t kSendPathWidth = common::kSendListFieldWidth;

// Columns of a log line, counted from 0.
constexpr std::size_t kLogDirection = common::kTransferLogDirectionColumn - 1;
constexpr std::size_t kLogRate = common::kTransferLogRateColumn - 1;
constexpr std::size_t kLogRateWidth = common::kTransferLogRateWidth;
constexpr std::size_t kLogName = common::kTransferLogNameColumn - 1;
constexpr std::uint64_t kLogRateMax = 99999;

// The start is checked because substr throws when it lies past the end. The width needs no check,
// since substr cuts it: the field at 201 of a 210-byte file gives its first 9 bytes.
std::string Field(std::string_view bytes, std::size_t at, std::size_t width) {
  if (at >= bytes.size()) return {};
  return std::string(common::TrimControl(bytes.substr(at, width)));
}

bool Number(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  // For an unsigned value from_chars accepts no sign and no leading blank, and reports overflow as
  // an error. The end check below refuses a word read only in part, such as "45x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string RightAligned(std::uint64_t value, std::size_t width) {
  return common::PadLeft(std::to_string(value), width);
}

}  // namespace

bool ParseCommandTail(const std::vector<std::string>& args, TransferRequest& request,
                      std::string& error) {
  bool port = false, minutes = false, bytes = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string word = common::UpperCase(args[i]);
    const bool has_value = i + 1 < args.size();
    if (word == std::string("/\x10")) {
      // Stepping over the value keeps a file name that looks like a switch from being read as one.
      // A missing name is no error.
      if (has_value) request.description_file = args[++i];
      continue;
    }
    if (word != "/B" && word != "/L" && word != "/T" && word != "/S") continue;
    std::uint32_t value = 0;
    if (!has_value || !Number(args[i + 1], value)) {
      error = "the switch " + word + " needs a number";
      return false;
    }
    ++i;
    if (word == "/B") request.rate = value;
    if (word == "/L") {
      if (value < 1 || value > 256) {
        error = "no such port: /L " + std::to_string(value);
        return false;
      }
      request.port = static_cast<int>(value) - 1;
      port = true;
    }
    if (word == "/T") {
      request.minutes = value;
      minutes = true;
    }
    if (word == "/S") {
      request.byte_limit = value;
      bytes = true;
    }
  }
  // /B is not asked for: without it the rate stays as the caller set it, and 0 lifts the time
  // limit in ChooseDownloads.
  if (!port || !minutes || !bytes) {
    error = "the door's command tail is incomplete (/L port, /T minutes and /S bytes needed)";
    return false;
  }
  return true;
}

TransferConfig ReadTransferConfig(std::string_view cfg) {
  TransferConfig config;
  config.upload_dir = common::UpperCase(Field(cfg, kCfgUploadDir, kCfgFieldWidth));
  // An empty path must stay empty, since a lone backslash would name the root. "D:" is left alone
  // because "D:\" would be another directory.
  if (!config.upload_dir.empty() && config.upload_dir.back() != '\\' &&
      config.upload_dir.back() != ':' && config.upload_dir.back() != '/') {
    config.upload_dir += '\\';
  }
  config.log_file = Field(cfg, kCfgLogFile, kCfgFieldWidth);
  config.send_list = Field(cfg, kCfgSendList, kCfgFieldWidth);
  return config;
}

std::vector<std::string> ReadSendList(std::string_view records) {
  std::vector<std::string> paths;
  for (std::size_t at = 0; at + kSendRecordSize <= records.size(); at += kSendRecordSize) {
    std::string path = Field(records, at + kSendPath, kSendPathWidth);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::size_t> ChooseDownloads(const std::vector<std::uint32_t>& sizes,
                                         std::uint32_t byte_limit, std::uint32_t minutes,
                                         std::uint32_t rate) {
  std::vector<std::size_t> chosen;
  std::uint64_t total = 0;
  // Ten bits a byte on the line: start, eight data bits, stop.
  const std::uint64_t bytes_in_time =
      rate == 0 ? UINT64_MAX : std::uint64_t{minutes} * 60 * (std::uint64_t{rate} / 10);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The sum is 64 bits wide, so two sizes near 4 GB cannot wrap round to a small number and slip
    // under the limit. With 30000 chosen and a limit of 40000, a file of 50000 is passed over and
    // one of 5000 makes 35000.
    const std::uint64_t after = total + sizes[i];
    if (after > byte_limit || after > bytes_in_time) continue;
    total = after;
    chosen.push_back(i);
  }
  return chosen;
}

std::string LogLine(char direction, std::uint64_t bytes, std::optional<std::uint64_t> cps,
                    std::string_view dos_path) {
  std::string line = RightAligned(bytes, 10);
  line.resize(kLogName, ' ');
  line[kLogDirection] = direction;
  if (cps) {
    // A sixth digit would push "cps" and the path out of their columns, so the rate stops at
    // 99999. The lower bound of 1 keeps a file that went through from showing a rate of zero.
    const std::uint64_t rate = std::clamp<std::uint64_t>(*cps, 1, kLogRateMax);
    line.replace(kLogRate, kLogRateWidth, RightAligned(rate, kLogRateWidth));
    line.replace(kLogRate + kLogRateWidth + 1, 3, "cps");
  } else {
    // " 0.0" in columns 34-37: the door's sign of a file that did not go through.
    line.replace(kLogRate, 7, "    0.0");
    line.replace(kLogRate + 8, 3, "cps");
  }
  line.replace(kLogName, line.size() - kLogName, dos_path);
  line += cps ? " ok" : " failed";
  return line;
}

}  // namespace uldzm
