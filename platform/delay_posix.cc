/*
 * Sleeps the whole time, resuming after each signal with the remainder nanosleep stored in `left`.
 */
#include <errno.h>
#include <time.h>

#include "platform/delay.h"

namespace platform {

void Delay(std::uint16_t milliseconds) {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
