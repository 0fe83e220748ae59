#include "door/transfer/bimodem/prepare_bimodem_config.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace door {
namespace {

using Record = std::array<std::uint8_t, kBimodemConfigSize>;

std::string_view Field(const Record& record, std::size_t offset) {
  return std::string_view(reinterpret_cast<const char*>(&record[offset]), kBimodemConfigPathWidth);
}

void PutField(Record& record, std::size_t offset, std::string_view text) {
  const std::string field = common::PadRight(text, kBimodemConfigPathWidth);
  for (std::size_t i = 0; i < kBimodemConfigPathWidth; ++i) {
    record[offset + i] = static_cast<std::uint8_t>(field[i]);
  }
}

// The upload directory as the door keeps it: trimmed of blanks, NULs and other control
// characters, upper case, at most 79 characters, ending in a backslash unless empty or a bare
// drive.
std::string UploadDirOf(const Record& record) {
  return platform::WithTrailingSeparator(common::Cut(
      common::UpperCase(common::TrimControl(Field(record, kBimodemUploadDir))), common::kMaxPath));
}

}  // namespace

void PrepareBimodemConfig(Door& door, const BimodemWorkFiles& files) {
  RunState& r = door.run();
  if (!common::CopyFile(door.config().BimodemCfgFile(), files.BimodemCfgCopyFile)) {
    EndRun(door, "Unable to copy Bimodem CFG file");
  }

  // Bytes beyond the end of a short file read as zeros.
  Record record{};
  std::uint32_t length = 0;
  {
    platform::DosFile file;
    if (!file.Open(files.BimodemCfgCopyFile, platform::OpenMode::kRead).ok() ||
        !file.Read(record.data(), kBimodemConfigSize, length).ok()) {
      file.Close();
      EndRun(door, "Error on BIMODEM.CFG");
    }
    file.Close();
  }

  r.UploadDir = UploadDirOf(record);
  // The directory must exist: the door goes there and back. An empty one changes nothing.
  if (!platform::ChangeDir(common::StripBackslash(r.UploadDir)).ok()) {
    platform::ChangeDir(r.StartDir);
    EndRun(door, "Upload path in BIMODEM.CFG not found");
  }
  platform::ChangeDir(r.StartDir);

  PutField(record, kBimodemUploadDir, r.TempDir);
  PutField(record, kBimodemLogFile, files.BimodemLogFile);
  PutField(record, kBimodemSendList, files.SendListFile);
  record[kBimodemOptionA] = 'Y';
  record[kBimodemOptionB] = 'Y';

  // Only the bytes that were read go back, over the start of the copy: a file shorter than the
  // window keeps its length, and whatever a longer file holds beyond the window stays as the
  // sysop's file has it.
  platform::DosFile file;
  std::uint32_t written = 0;
  if (!file.Open(files.BimodemCfgCopyFile, platform::OpenMode::kWrite).ok() ||
      !file.Write(record.data(), length, written).ok() || written < length) {
    file.Close();
    EndRun(door, "Error on BIMODEM.CFG");
  }
  file.Close();
}

}  // namespace door
