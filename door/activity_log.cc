#include "door/activity_log.h"

#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/bbs/bbs_kind.h"
#include "door/date_stamp.h"
#include "door/door.h"

namespace door {
namespace {

// One line on the local screen for a failed write.
void WriteFailureLine(Door& door, std::string_view text) {
  platform::Console* console = door.console_if_open();
  if (console == nullptr) return;
  const bool colour = door.run().AnsiColour;
  console->Write(common::ColourSequence(0x0C, colour) + std::string(text) +
                 common::ColourSequence(0x07, colour) + "\n\r");
}

}  // namespace

std::string ActivityLogPath(const Door& door) {
  // A type no kind has keeps no log: the run ends at its start as not installed, and that
  // message goes to the screen only.
  const common::BbsKindEntry* kind = common::FindBbsKind(door.config().BbsType());
  if (kind == nullptr) return {};
  if (kind->activity_log_place == common::BbsPlace::kMasterDirectory &&
      door.config().QuickBbsPath().empty()) {
    return {};
  }
  return BbsFilePath(door, kind->activity_log_place, kind->activity_log);
}

std::string ActivityLine(Door& door, std::string_view text) {
  return std::string(common::Cut(DateTimeStamp(door.clock()) + "  " + std::string(text), 255));
}

bool AppendActivityLine(Door& door, std::string_view line,
                        const std::function<bool(std::uint32_t at)>& before_write) {
  const std::string name = ActivityLogPath(door);
  if (name.empty()) return true;
  if (common::AppendTextLine(name, line, before_write)) return true;
  WriteFailureLine(door, "Unable to write the activity log " + name);
  return false;
}

bool LogActivity(Door& door, std::string_view text) {
  if (ActivityLogPath(door).empty()) return true;
  return AppendActivityLine(door, ActivityLine(door, text), {});
}

void ReportFailure(Door& door, std::string_view text) {
  LogActivity(door, text);
  WriteFailureLine(door, text);
}

}  // namespace door
