#include "door/activity_log.h"

#include <string>

#include "common/file_utils.h"
#include "common/text.h"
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

bool LogActivity(Door& door, std::string_view text) {
  std::string name;
  switch (static_cast<common::BbsKind>(door.config().BbsType())) {
    case common::BbsKind::kQuickBbs:
      name = door.config().QuickBbsPath();
      if (name.empty()) return true;
      name += "SYSTEM.LOG";
      break;
    case common::BbsKind::kRemoteAccess:
      name = "ULD.LOG";
      break;
    default:
      return true;
  }
  std::string line = DateTimeStamp(door.clock()) + "  " + std::string(text);
  if (common::AppendTextLine(name, common::Cut(line, 255))) return true;
  WriteFailureLine(door, "Unable to write the activity log " + name);
  return false;
}

void ReportFailure(Door& door, std::string_view text) {
  LogActivity(door, text);
  WriteFailureLine(door, text);
}

}  // namespace door
