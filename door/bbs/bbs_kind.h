// The installed BBS kind (common/bbs_kinds.h) as the door's steps ask for it: its entry, and the
// paths of the files it keeps in its places.
#pragma once

#include <string>
#include <string_view>

#include "common/bbs_kinds.h"

namespace door {

class Door;

// The entry of the installed BbsType. A type no kind has ends the run with "ULD not installed
// !!!!", as an uninstalled door does.
// Reads: the installed BbsType.
const common::BbsKindEntry& InstalledBbsKind(Door& door);

// The path of `name` in `place`: the installed QuickBbsPath and the name, or in the current
// directory `current_dir` and the name (`current_dir` empty: the name alone, found in the
// door's current directory).
std::string BbsFilePath(const Door& door, common::BbsPlace place, std::string_view name,
                        std::string_view current_dir = {});

// PFILES.BBS of the installed kind (see BbsFilePath for `current_dir`).
std::string PrivateListPath(Door& door, std::string_view current_dir = {});

}  // namespace door
