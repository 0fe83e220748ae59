/*
 * Builds a drop file's path from the place the installed BBS kind names.
 */
#include "door/bbs/drop_files.h"

#include "door/bbs/bbs_kind.h"

namespace door {

std::string DropFilePath(Door& door, std::string_view name) {
  return BbsFilePath(door, InstalledBbsKind(door).drop_file_place, name);
}

}  // namespace door
