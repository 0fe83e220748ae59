// The activity log: one dated line per event, in QuickBBS's SYSTEM.LOG or in ULD.LOG.
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/date_stamp.h"
#include "door/door.h"

namespace door {

bool Door::LogActivity(std::string_view text) {
  std::string name;
  switch (static_cast<common::BbsKind>(config().BbsType())) {
    case common::BbsKind::kQuickBbs:
      name = config().QuickBbsPath();
      if (name.empty()) return true;
      name += "SYSTEM.LOG";
      break;
    case common::BbsKind::kRemoteAccess:
      name = "ULD.LOG";
      break;
    default:
      return true;
  }
  std::string line = DateTimeStamp(clock()) + "  " + std::string(text);
  if (common::AppendTextLine(name, common::Cut(line, 255))) return true;
  WriteFailureLine("Unable to write the activity log " + name);
  return false;
}

void Door::ReportFailure(std::string_view text) {
  LogActivity(text);
  WriteFailureLine(text);
}

void Door::WriteFailureLine(std::string_view text) {
  if (!console_out_) return;
  const bool colour = run().AnsiColour;
  console_out_->Write(common::ColourSequence(0x0C, colour) + std::string(text) +
                      common::ColourSequence(0x07, colour) + "\n\r");
}

}  // namespace door
