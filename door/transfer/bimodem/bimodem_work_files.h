// BimodemWorkFiles: the paths of Bimodem's four work files in the run's temporary directory
// (their names: common/bimodem_files.h). Run data like RunState's: plain data, every path empty
// until the temporary directory is the run's own, so that the record can live in the door's
// image beside RunState.
#pragma once

#include <type_traits>

#include "common/pstring.h"

namespace door {

struct BimodemWorkFiles {
  common::PString<79> BimodemLogFile;      // TempDir + "\BIMODEM.LOG"
  common::PString<79> SendListFile;        // TempDir + "\BIMODEM.PTH"
  common::PString<79> BimodemCfgCopyFile;  // TempDir + "\BIMODEM.CFG"
  common::PString<79> BimodemDesFile;      // TempDir + "\BIMODEM.DES"
};

static_assert(std::is_trivially_copyable_v<BimodemWorkFiles>);

}  // namespace door
