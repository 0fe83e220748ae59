/*
 * Rings the bell on a terminal, then leaves the waiting to the stored pause.
 */
#include <errno.h>
#include <unistd.h>

#include <utility>

#include "platform/console/sound.h"

namespace platform {

ToneFunction TerminalTone(PauseFunction pause) {
  return [pause = std::move(pause)](std::uint16_t /*hertz*/, std::uint16_t milliseconds) {
    if (::isatty(STDOUT_FILENO) == 1) {
      const char bell = 7;
      // Only an interrupted write is retried; other errors skip the bell.
      while (::write(STDOUT_FILENO, &bell, 1) < 0 && errno == EINTR) {
      }
    }
    if (pause) pause(milliseconds);
  };
}

}  // namespace platform
