#include "door/transfer/bimodem/build_send_list.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/config_block.h"
#include "common/file_utils.h"
#include "common/text.h"
#include "door/bbs/files_bbs_descriptions.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/files.h"
#include "platform/files/text_blocks.h"

namespace door {
namespace {

// Send-list records written with one write.
constexpr std::size_t kRecordsPerWrite = 128;

// A description whose first character is "[" and that holds a "]" loses everything up to that
// "]" (a download counter such as "[12]") and the blanks around the rest.
std::string WithoutCounter(const std::string& description) {
  if (description.empty() || description.front() != '[') return description;
  std::size_t close = description.find(']');
  if (close == std::string::npos) return description;
  return common::PadRight(common::TrimControl(std::string_view(description).substr(close + 1)),
                          kSendListFieldWidth);
}

}  // namespace

std::array<std::uint8_t, kSendListRecordSize> SendListRecord::Bytes() const {
  std::array<std::uint8_t, kSendListRecordSize> bytes{};
  constexpr std::string_view kOptions = "UNY?NYYY";
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    bytes[kSendListOptions + i] = static_cast<std::uint8_t>(kOptions[i]);
  }
  bytes[kSendListVerify] = static_cast<std::uint8_t>(verify_files);
  auto put = [&](std::size_t offset, std::string_view text) {
    std::string field = common::PadRight(text, kSendListFieldWidth);
    for (std::size_t i = 0; i < kSendListFieldWidth; ++i) {
      bytes[offset + i] = static_cast<std::uint8_t>(field[i]);
    }
  };
  put(kSendListPath, path);
  put(kSendListSecond, "");
  put(kSendListDescription, description);
  return bytes;
}

void BuildSendList(Door& door, const BimodemWorkFiles& files) {
  RunState& r = door.run();
  const common::ConfigBlock& config = door.config();

  r.SendFileCount = 0;
  r.SendByteCount = 0;

  auto requests = std::make_unique<platform::TextBlockReader>();
  if (!requests->Open(r.RequestListFile).ok()) EndRun(door, "Error on FD$$$$$$.TMP");
  platform::DosFile send_list;
  const std::string send_list_error = "Error on " + files.SendListFile.str();
  if (!send_list.Create(files.SendListFile).ok()) {
    requests->Close();
    EndRun(door, send_list_error);
  }
  auto fail = [&](const std::string& message) {
    if (requests) requests->Close();
    send_list.Close();
    EndRun(door, message);
  };

  // All requested paths first, so that each directory's FILES.BBS is read once for all the
  // files requested from it. The request list's reader (and its buffer) is gone before
  // FILES.BBS is read.
  std::vector<std::string> paths;
  for (;;) {
    std::string_view lines;
    if (!requests->Next(lines).ok()) fail("Error on FD$$$$$$.TMP");
    if (lines.empty()) break;
    platform::ForEachTextLine(lines, [&](std::string_view text) {
      paths.push_back(common::UpperCase(text));
      return true;
    });
  }
  requests->Close();
  requests.reset();

  std::map<std::string, std::vector<std::size_t>> by_directory;
  std::vector<std::string> file_names(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string directory;
    SplitRequestPath(paths[i], directory, file_names[i]);
    by_directory[directory].push_back(i);
  }
  std::vector<std::string> descriptions(paths.size());
  for (const auto& [directory, indices] : by_directory) {
    std::vector<std::string> names;
    names.reserve(indices.size());
    for (std::size_t i : indices) names.push_back(std::move(file_names[i]));
    std::vector<std::string> found = FindFilesBbsDescriptions(directory, names);
    for (std::size_t k = 0; k < indices.size(); ++k) descriptions[indices[k]] = std::move(found[k]);
  }

  // The records go out many at a time; a failed write ends the run as a failed record would.
  SendListRecord record;
  record.verify_files = config.VerifyFiles();
  std::string pending;
  auto write_pending = [&] {
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(pending.size());
    if (!send_list.Write(pending.data(), size, written).ok() || written < size) {
      fail(send_list_error);
    }
    pending.clear();
  };
  auto append = [&] {
    const auto bytes = record.Bytes();
    pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (pending.size() >= kRecordsPerWrite * kSendListRecordSize) write_pending();
  };
  // The requested files' sizes, looked at together per directory.
  const bool count_files = config.UserInfoMode() == 'F';
  const std::vector<std::uint32_t> sizes =
      count_files ? common::SizesOfFiles(paths) : std::vector<std::uint32_t>();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (count_files) {
      ++r.SendFileCount;  // 8 bits: 256 files count as 0
      r.SendByteCount += sizes[i];
    }
    record.path = paths[i];
    record.description = WithoutCounter(descriptions[i]);
    append();
  }

  const std::string include_file = config.IncludeFile();
  if (!include_file.empty()) {
    record.path = include_file;
    record.description = kIncludeFileDescription;
    append();
  }
  if (!pending.empty()) write_pending();
  send_list.Close();
}

}  // namespace door
