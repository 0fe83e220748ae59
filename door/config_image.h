// The settings installed in this program file.
#pragma once

#include "common/config_block.h"

namespace door {

// The configuration block as it is stored in the program file now: read from the stored bytes
// at run time, so that what the installer patched in is what the run uses.
common::ConfigBlock InstalledConfig();

}  // namespace door
