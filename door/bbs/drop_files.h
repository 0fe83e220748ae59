// Where the BBS's drop files lie: under QuickBBS in the QuickBBS master directory, under Remote
// Access in the current directory. ReadExitInfo (EXITINFO.BBS) and ReadDorInfo (DORINFO1.DEF)
// read them.
#pragma once

#include <string>
#include <string_view>

namespace door {

class Door;

// The path of the drop file `name`, or empty text for a BBS type that has none.
std::string DropFilePath(const Door& door, std::string_view name);

}  // namespace door
