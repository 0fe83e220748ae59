// Pauses of the run (the waits of the door's end for the FOSSIL driver, for instance).
#pragma once

#include <cstdint>

namespace platform {

// Waits `milliseconds`, sleeping: no CPU is used meanwhile. Signals do not shorten it.
void Delay(std::uint16_t milliseconds);

}  // namespace platform
