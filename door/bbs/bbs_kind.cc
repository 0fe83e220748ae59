/*
 * Finds the installed BBS kind and builds paths by plain joining, with no separator put in, so a
 * directory passed in must already end with its backslash.
 */
#include "door/bbs/bbs_kind.h"

#include "door/door.h"
#include "door/end_run.h"

namespace door {

const common::BbsKindEntry& InstalledBbsKind(Door& door) {
  const common::BbsKindEntry* kind = common::FindBbsKind(door.config().BbsType());
  // The dereference below relies on EndRun not returning, since kind is null here.
  if (kind == nullptr) EndRun(door, "ULD not installed !!!!");
  return *kind;
}

std::string BbsFilePath(const Door& door, common::BbsPlace place, std::string_view name,
                        std::string_view current_dir) {
  if (place == common::BbsPlace::kMasterDirectory) {
    return door.config().QuickBbsPath() + std::string(name);
  }
  return std::string(current_dir) + std::string(name);
}

std::string PrivateListPath(Door& door, std::string_view current_dir) {
  return BbsFilePath(door, InstalledBbsKind(door).private_list, "PFILES.BBS", current_dir);
}

}  // namespace door
