// Fakes of the platform services that the door's steps and the installer use: a clock that is
// set by hand, a console that records what was written, an exit that throws instead of ending
// the test, a FOSSIL driver and a keyboard that record every call, a keyboard that types the
// installer's answers, and a delay that only counts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/line/fossil.h"
#include "platform/process/clock.h"
#include "platform/registers.h"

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

// A FOSSIL driver that records every call with the registers it got and gave back. By itself
// it plays a line whose state the test sets (carrier, waiting input, a busy transmitter);
// with `forward_to` set, every call goes to that driver instead (a real endpoint) and is only
// recorded.
class FakeFossil : public platform::FossilDriver {
 public:
  struct Request {
    platform::Registers before;
    platform::Registers after;
  };

  void Call(platform::Registers& regs) override;

  // The function numbers (AH) of the calls so far, two hex digits each, blank-separated:
  // "03 01 03 01".
  std::string Functions() const;
  // How many calls of `function` there were.
  int Count(std::uint8_t function) const;

  std::vector<Request> calls;
  platform::FossilDriver* forward_to = nullptr;
  // Runs before a call is answered, with the registers as the door filled them (to drop the
  // carrier at a chosen moment, for instance).
  std::function<void(const platform::Registers&)> before_call;

  // The line played when not forwarding.
  bool installed = true;      // 04h answers AX = 1954h
  std::uint8_t revision = 5;  // BH of that answer
  bool carrier = true;
  std::deque<std::uint8_t> input;         // the receive buffer
  std::string transmitted;                // every byte handed over with 01h, carrier or not
  int busy_status_calls = 0;              // status calls still to report the transmitter busy
  std::optional<std::uint8_t> line_code;  // AL of the last 00h
  bool initialised = false;               // between 04h and 05h
};

// A keyboard whose keys the test types ahead. `on_poll` runs at every KeyPressed, before it
// answers, with the number of the poll (from 1), so that a test can act while the door waits.
class FakeKeyboard : public platform::Keyboard {
 public:
  void Type(std::string_view text);
  // An extended key: 0 followed by `scan`.
  void Extended(std::uint8_t scan);

  bool KeyPressed() override;
  // The next key; 27 (Esc) when none is left, as the host keyboard answers at end of input.
  std::uint8_t ReadKey() override;

  std::deque<std::uint8_t> keys;
  int polls = 0;
  int reads = 0;
  std::function<void(int poll)> on_poll;
};

// A keyboard that hands out one answer at a time. The keys of the next answer become readable
// only when a field asks for a key and the previous answer is used up, so that a message shown
// in between (which drops the keys waiting) does not swallow them. With no answer left it
// answers Esc, as the host keyboard does at the end of its input.
//
// While it runs it watches `screen`: the text of the message line each time a message polls for
// keys (once per message), and the cursor row (with its text) whenever a field starts reading
// an answer.
class AnswerKeyboard : public platform::Keyboard {
 public:
  struct Message {
    std::string text;  // the message line, trailing blanks removed
    std::uint8_t attr = 0;
    bool operator==(const Message&) const = default;
  };

  explicit AnswerKeyboard(const platform::Screen& screen) : screen_(screen) {}

  // Forgets every answer and everything noted so far.
  void Reset();
  // Queues the keys of one answer, e.g. "C:\\BBS\r".
  void Answer(std::string keys) { pending_.push_back(std::move(keys)); }

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;

  std::vector<Message> messages;
  std::vector<int> answer_rows;           // cursor row when each answer began to be read
  std::vector<std::string> answer_lines;  // that row's 80 characters then
  int answers_taken = 0;
  bool ran_out = false;  // a key was asked for with no answer left

 private:
  const platform::Screen& screen_;
  std::deque<std::string> pending_;
  std::string current_;
  bool in_message_ = false;
};

// A delay that only records the pauses asked of it.
struct FakeDelay {
  void operator()(std::uint16_t milliseconds) {
    pauses.push_back(milliseconds);
    if (during_pause) during_pause(milliseconds);
  }
  std::vector<std::uint16_t> pauses;
  // Called at each pause after it is recorded, to look at the world while the run waits.
  std::function<void(std::uint16_t milliseconds)> during_pause;
};

// Thrown by ThrowingExit in place of ending the process.
struct RunEnded {
  int code;
};
void ThrowingExit(int code);

}  // namespace testing_support
