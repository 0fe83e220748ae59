// The host's clock in local time, and DOS's packed date and time.
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/process/clock.h"

namespace platform {
namespace {

struct LocalNow {
  struct tm tm {};
  long nanoseconds = 0;
};

LocalNow ReadLocalNow() {
  LocalNow now;
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // localtime_r need not look at TZ again; tzset makes a changed zone count from the next call.
  ::tzset();
  ::localtime_r(&ts.tv_sec, &now.tm);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

class HostClock : public Clock {
 public:
  DosDate Date() override {
    const LocalNow now = ReadLocalNow();
    DosDate date;
    date.year = static_cast<std::uint16_t>(now.tm.tm_year + 1900);
    date.month = static_cast<std::uint8_t>(now.tm.tm_mon + 1);
    date.day = static_cast<std::uint8_t>(now.tm.tm_mday);
    date.day_of_week = static_cast<std::uint8_t>(now.tm.tm_wday);
    return date;
  }

  DosTime Time() override {
    const LocalNow now = ReadLocalNow();
    DosTime time;
    time.hour = static_cast<std::uint8_t>(now.tm.tm_hour);
    time.minute = static_cast<std::uint8_t>(now.tm.tm_min);
    // A leap second shows as :59, as DOS has no :60.
    time.second = static_cast<std::uint8_t>(std::min(now.tm.tm_sec, 59));
    time.hundredths = static_cast<std::uint8_t>(now.nanoseconds / 10'000'000);
    return time;
  }
};

}  // namespace

Clock& SystemClock() {
  static HostClock clock;
  return clock;
}

// Both packings are 16-bit values computed as DOS does, in unsigned 16-bit arithmetic, so out of
// range fields wrap rather than fail.
std::uint16_t PackDate(const DosDate& date) {
  const unsigned years = static_cast<unsigned>(date.year) - 1980u;
  return static_cast<std::uint16_t>(years * 512u + date.month * 32u + date.day);
}

std::uint16_t PackTime(const DosTime& time) {
  return static_cast<std::uint16_t>(time.hour * 2048u + time.minute * 32u + time.second / 2u);
}

}  // namespace platform
