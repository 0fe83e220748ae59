// The activity log: one dated line per event, in QuickBBS's SYSTEM.LOG or in ULD.LOG.
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/date_stamp.h"
#include "door/door.h"

namespace door {

void Door::LogActivity(std::string_view text) {
  std::string name;
  switch (static_cast<common::BbsKind>(config().BbsType())) {
    case common::BbsKind::kQuickBbs:
      name = config().QuickBbsPath();
      if (name.empty()) return;
      name += "SYSTEM.LOG";
      break;
    case common::BbsKind::kRemoteAccess:
      name = "ULD.LOG";
      break;
    default:
      return;
  }
  std::string line = DateTimeStamp(clock()) + "  " + std::string(text);
  common::AppendTextLine(name, common::Cut(line, 255));
}

}  // namespace door
