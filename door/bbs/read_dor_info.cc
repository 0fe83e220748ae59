#include "door/bbs/read_dor_info.h"

#include <span>
#include <string>

#include "common/text.h"
#include "door/bbs/bbs_kind.h"
#include "door/bbs/drop_files.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/text_file.h"

namespace door {
namespace {

// DORINFO1.DEF has exactly this many lines; the last of them holds the minutes left.
constexpr std::uint32_t kDorInfoLines = 12;

}  // namespace

void ReadDorInfo(Door& door) {
  RunState& r = door.run();
  if ((InstalledBbsKind(door).drop_files & common::kDropDorInfo) == 0) return;
  const std::string path = DropFilePath(door, "DORINFO1.DEF");

  platform::TextReader reader{std::span<std::uint8_t>(r.TextBuffer)};
  if (!reader.Open(path).ok()) EndRun(door, "DORINFO1.DEF incorrect");
  auto fail = [&] {
    reader.Close();
    EndRun(door, "DORINFO1.DEF incorrect");
  };

  // Counting stops past line 12: one more line already makes the file wrong.
  std::uint32_t lines = 0;
  std::string line;
  while (lines <= kDorInfoLines) {
    platform::Status status;
    if (reader.AtEnd(&status)) {
      if (!status.ok()) fail();
      break;
    }
    if (!reader.ReadLine(line).ok()) fail();
    ++lines;
    if (lines == kDorInfoLines) {
      std::int32_t minutes = 0;
      if (!common::ConvertNumber(common::TrimControl(line), minutes)) fail();
      r.TimeLeft = static_cast<std::uint16_t>(minutes & 0xFFFF);
    }
  }
  reader.Close();
  if (lines != kDorInfoLines) EndRun(door, "DORINFO1.DEF incorrect");
}

}  // namespace door
