// The clock: today's date and the time of day as DOS reports them (the host's local time).
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  std::uint16_t year = 1980;     // 1980 .. 2107
  std::uint8_t month = 1;        // 1 .. 12
  std::uint8_t day = 1;          // 1 .. 31
  std::uint8_t day_of_week = 0;  // 0 = Sunday
};

struct DosTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// DOS's two clock calls. They are separate on purpose: a caller that reads the date and then the
// time across midnight sees the old date with the new time, as under DOS.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDate Date() = 0;
  virtual DosTime Time() = 0;
};

// The host's clock in local time.
Clock& SystemClock();

// DOS packed date: (year - 1980) * 512 + month * 32 + day.
std::uint16_t PackDate(const DosDate& date);
// DOS packed time: hour * 2048 + minute * 32 + second / 2.
std::uint16_t PackTime(const DosTime& time);

}  // namespace platform
