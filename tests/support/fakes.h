// Fakes of the platform services that the door's steps use: a clock that is set by hand, a
// console that records what was written, and an exit that throws instead of ending the test.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace testing_support {

// A clock that shows what it was set to. Time() can be made to move on by itself once, to
// imitate the change of day between the two clock calls.
class FakeClock : public platform::Clock {
 public:
  FakeClock(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
            std::uint8_t minute, std::uint8_t second);
  platform::DosDate Date() override;
  platform::DosTime Time() override;

  void Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
           std::uint8_t minute, std::uint8_t second);

  int date_calls = 0;
  int time_calls = 0;
  // When set, the first Date() call shows this date and moves the clock to `after_date`.
  bool roll_after_date = false;
  platform::DosDate after_date;
  platform::DosTime after_time;

 private:
  platform::DosDate date_;
  platform::DosTime time_;
};

// A console that keeps every byte written to it, shared with the test through `output`.
class FakeConsole : public platform::Console {
 public:
  explicit FakeConsole(std::shared_ptr<std::string> output) : output_(std::move(output)) {}
  void Write(std::string_view bytes) override {
    if (!closed_) output_->append(bytes);
  }
  void Close() override { closed_ = true; }

 private:
  std::shared_ptr<std::string> output_;
  bool closed_ = false;
};

// Thrown by ThrowingExit in place of ending the process.
struct RunEnded {
  int code;
};
void ThrowingExit(int code);

}  // namespace testing_support
