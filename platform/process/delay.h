// Pauses of the run (the waits of the door's end for the FOSSIL driver, for instance).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Waits `milliseconds`, sleeping: no CPU is used meanwhile. Signals do not shorten it.
void Delay(std::uint16_t milliseconds);

// The length of one of the program's fixed real-time waits, `milliseconds`. In the test build
// (ULD_TEST_WAITS) the environment setting `setting`, a whole number of milliseconds, takes its
// place when it is set, so that whole runs in tests need not sit out waits they do not check;
// installed programs never read it.
std::uint32_t FixedWait(std::string_view setting, std::uint32_t milliseconds);

}  // namespace platform
