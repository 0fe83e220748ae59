#include "door/bbs/read_file_door_control.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/pstring.h"
#include "common/text.h"
#include "door/door.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"

namespace door {
namespace {

// Keywords and values are compared and kept in upper case, at most this long.
constexpr std::size_t kMaxWord = 80;

// Appends `value` to a list of at most kMaxListEntries entries. An empty value is no entry; a
// value that finds the list full is dropped.
template <std::size_t N>
void AppendEntry(std::array<common::PString<N>, kMaxListEntries>& list, std::uint8_t& count,
                 std::string_view value) {
  if (value.empty()) return;
  if (count >= kMaxListEntries) return;
  list[count] = value;
  ++count;
}

void ApplyLine(RunState& r, std::string_view line) {
  std::uint16_t position = 0;
  const std::string keyword =
      common::UpperCase(common::Cut(common::NthWord(line, 1, position), kMaxWord));
  const std::string value =
      common::UpperCase(common::Cut(common::NthWord(line, 2, position), kMaxWord));

  if (keyword == "PRIVATEUPLOADS") {
    r.PrivateUploads = true;
  } else if (keyword == "UPLOADLOG") {
    r.UploadLogFile = value;
  } else if (keyword == "FILESCOUNT") {
    r.FilesCountMark = "[0]";
  } else if (keyword == "TOUCHUPLOADS") {
    r.TouchUploads = true;
  } else if (keyword == "UNWANTED") {
    AppendEntry(r.UnwantedFiles, r.UnwantedFileCount, value);
  } else if (keyword == "NOARCHIVECREDIT") {
    // A value that is no number leaves the credit as it was (an earlier line's, or the default).
    std::int32_t number = 0;
    if (common::ConvertNumber(value, number)) {
      r.NoArchiveCredit = static_cast<std::uint16_t>(number & 0xFFFF);
    }
  } else if (keyword == "ARCHIVEEXTENSION") {
    AppendEntry(r.ArchiveExtensions, r.ArchiveExtensionCount, value);
  }
}

}  // namespace

void ReadFileDoorControl(Door& door) {
  RunState& r = door.run();
  r.PrivateUploads = false;
  r.UploadLogFile.Clear();
  r.TouchUploads = false;

  const std::string name = door.config().FileDoorCfgFile();
  if (!platform::FileExists(name)) return;
  platform::TextReader reader{std::span<std::uint8_t>(r.TextBuffer)};
  if (!reader.Open(name).ok()) return;

  std::string line;
  for (;;) {
    platform::Status status;
    if (reader.AtEnd(&status)) {
      if (!status.ok()) {
        // What was read before the error stands; the default credit is not applied.
        reader.Close();
        return;
      }
      break;
    }
    if (!reader.ReadLine(line).ok()) {
      reader.Close();
      return;
    }
    ApplyLine(r, line);
  }
  reader.Close();
  if (r.ArchiveExtensionCount == 0) r.NoArchiveCredit = 100;
}

}  // namespace door
