// Tests of the DOS date and time packing and of the host clock's local time.
#include "platform/process/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace platform {
namespace {

struct PackDateRow {
  DosDate date;
  std::uint16_t packed;
};

void PrintTo(const PackDateRow& row, std::ostream* os) {
  *os << "PackDate(" << row.date.year << "-" << int{row.date.month} << "-" << int{row.date.day}
      << ") should be 0x" << std::hex << row.packed;
}

TEST(ClockPack, Date) {
  const PackDateRow rows[] = {
      {{1980, 1, 1, 0}, 0x0021},
      {{2024, 2, 29, 4}, (44 << 9) | (2 << 5) | 29},
      {{1999, 12, 31, 5}, (19 << 9) | (12 << 5) | 31},
      {{2107, 12, 31, 0}, 0xff9f},  // the last DOS date
      {{2108, 1, 1, 0}, 0x0021},    // wraps as a 16-bit value
      {{1979, 12, 31, 0}, 0xff9f},  // so does a year before 1980
  };
  for (const PackDateRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(PackDate(row.date), row.packed);
  }
}

struct PackTimeRow {
  DosTime time;
  std::uint16_t packed;
};

void PrintTo(const PackTimeRow& row, std::ostream* os) {
  *os << "PackTime(" << int{row.time.hour} << ":" << int{row.time.minute} << ":"
      << int{row.time.second} << ") should be 0x" << std::hex << row.packed;
}

TEST(ClockPack, Time) {
  const PackTimeRow rows[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 1, 99}, 0},  // seconds in 2-second steps; hundredths not kept
      {{0, 0, 2, 0}, 1},
      {{0, 1, 0, 0}, 32},
      {{1, 0, 0, 0}, 2048},
      {{12, 30, 59, 0}, 12 * 2048 + 30 * 32 + 29},
      {{23, 59, 59, 0}, 0xbf7d},
  };
  for (const PackTimeRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(PackTime(row.time), row.packed);
  }
}

using testing_support::ScopedTimeZone;

time_t Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(ClockSystem, GivesHostLocalTime) {
  // Zones far apart, so that a clock reading UTC, or a zone read only once, is caught.
  for (const char* zone : {"UTC0", "<+0530>-5:30", "<-11>11", "<+14>-14"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    // Read both calls within one host second; retry when a second boundary falls between.
    bool compared = false;
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
      const time_t before = Now();
      const DosDate date = SystemClock().Date();
      const DosTime time = SystemClock().Time();
      if (Now() != before) continue;
      struct tm local {};
      localtime_r(&before, &local);
      EXPECT_EQ(date.year, local.tm_year + 1900);
      EXPECT_EQ(date.month, local.tm_mon + 1);
      EXPECT_EQ(date.day, local.tm_mday);
      EXPECT_EQ(date.day_of_week, local.tm_wday);
      EXPECT_EQ(time.hour, local.tm_hour);
      EXPECT_EQ(time.minute, local.tm_min);
      EXPECT_EQ(time.second, local.tm_sec);
      EXPECT_LT(time.hundredths, 100);
      compared = true;
    }
    EXPECT_TRUE(compared);
  }
}

}  // namespace
}  // namespace platform
