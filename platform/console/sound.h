// The PC speaker: a tone of a given pitch and length. On the host a tone is the terminal's bell
// followed by a pause of the tone's length; the pitch has no host meaning.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Sounds a tone of `hertz` for `milliseconds` and returns when it has ended.
using ToneFunction = std::function<void(std::uint16_t hertz, std::uint16_t milliseconds)>;

// Waits the given number of milliseconds.
using PauseFunction = std::function<void(std::uint16_t milliseconds)>;

// The host's tone: BEL (character 7) to standard output when it is a terminal (nothing
// otherwise), then `pause` for the length of the tone. An empty `pause` does not wait.
ToneFunction TerminalTone(PauseFunction pause);

}  // namespace platform
