/*
 * Sleeps for a given time and works out how long the program's fixed waits last.
 */
#include <errno.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/process/delay.h"

namespace platform {

void Delay(std::uint16_t milliseconds) {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept remainder back into `left`, so a signal resumes the wait instead
  // of restarting it.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::uint32_t FixedWait([[maybe_unused]] std::string_view setting, std::uint32_t milliseconds) {
#ifdef ULD_TEST_WAITS
  const char* value = std::getenv(std::string(setting).c_str());
  if (value != nullptr && *value != '\0') {
    char* end = nullptr;
    const unsigned long given = std::strtoul(value, &end, 10);
    // "12ms" or a value above `milliseconds` falls through to the default.
    if (*end == '\0' && given <= milliseconds) return static_cast<std::uint32_t>(given);
  }
#endif
  return milliseconds;
}

}  // namespace platform
