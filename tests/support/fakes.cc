#include "tests/support/fakes.h"

namespace testing_support {

FakeClock::FakeClock(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                     std::uint8_t minute, std::uint8_t second) {
  Set(year, month, day, hour, minute, second);
}

void FakeClock::Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                    std::uint8_t minute, std::uint8_t second) {
  date_ = platform::DosDate{year, month, day, 0};
  time_ = platform::DosTime{hour, minute, second, 0};
}

platform::DosDate FakeClock::Date() {
  ++date_calls;
  platform::DosDate shown = date_;
  if (roll_after_date) {
    roll_after_date = false;
    date_ = after_date;
    time_ = after_time;
  }
  return shown;
}

platform::DosTime FakeClock::Time() {
  ++time_calls;
  return time_;
}

void ThrowingExit(int code) { throw RunEnded{code}; }

}  // namespace testing_support
