#include "door/bbs/drop_files.h"

#include "common/config_block.h"
#include "door/door.h"

namespace door {

std::string DropFilePath(const Door& door, std::string_view name) {
  switch (static_cast<common::BbsKind>(door.config().BbsType())) {
    case common::BbsKind::kQuickBbs:
      return door.config().QuickBbsPath() + std::string(name);
    case common::BbsKind::kRemoteAccess:
      return std::string(name);
    default:
      return {};
  }
}

}  // namespace door
