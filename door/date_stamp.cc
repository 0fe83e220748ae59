/*
 * Formats one reading of the clock's date and time with a single snprintf.
 */
#include "door/date_stamp.h"

#include <cstdio>

namespace door {

std::string DateTimeStamp(platform::Clock& clock) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  platform::DosDate date = clock.Date();
  platform::DosTime time = clock.Time();
  char stamp[32];
  // March gives (3 + 11) % 12 = 2, "Mar"; month 0 gives 11, still inside the table. 1990 % 100 is
  // 90.
  std::snprintf(stamp, sizeof stamp, "%02u-%s-%02u %02u:%02u", unsigned{date.day},
                kMonths[(date.month + 11) % 12], unsigned{date.year} % 100u, unsigned{time.hour},
                unsigned{time.minute});
  return stamp;
}

}  // namespace door
