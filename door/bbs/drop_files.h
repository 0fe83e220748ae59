// Where the BBS's drop files lie: in the place the installed kind's entry names for them
// (common/bbs_kinds.h), under QuickBBS the QuickBBS master directory, under Remote Access the
// current directory. ReadExitInfo (EXITINFO.BBS) and ReadDorInfo (DORINFO1.DEF) read them.
#pragma once

#include <string>
#include <string_view>

namespace door {

class Door;

// The path of the drop file `name`. A BbsType no kind has ends the run with "ULD not installed
// !!!!".
std::string DropFilePath(Door& door, std::string_view name);

}  // namespace door
