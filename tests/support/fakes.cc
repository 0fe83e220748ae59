/*
 * Scripted replacements for the clock, FOSSIL driver, keyboards and program exit. Tests fill
 * queues and flags, the code under test calls in, and counters and lists keep what it did.
 * FakeFossil answers from its own state unless forward_to is set. AnswerKeyboard reads the screen
 * as well: its polls collect messages and its reads hand out answers, with in_message_ linking the
 * two so that a message is noted once.
 */
#include "tests/support/fakes.h"

#include <cstdio>

#include "installer/installer.h"
#include "platform/text/ascii.h"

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
  // The old date is returned while the clock moves on, once. With after_time at 0:00 of the next
  // day, a caller gets 7 March from Date and then 0:00 from Time, as when midnight falls between
  // the two calls.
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

void FakeFossil::Call(platform::Registers& regs) {
  if (before_call) before_call(regs);
  // Copied after before_call, so register changes made by that hook appear in before.
  Request request{regs, regs};
  if (forward_to != nullptr) {
    forward_to->Call(regs);
    request.after = regs;
    calls.push_back(request);
    return;
  }
  // Calling this has an effect: each call uses up one busy answer. With busy_status_calls at 2,
  // two answers lack the output-empty flag and the third has it, whether they come from a rate,
  // transmit or status request.
  auto status = [this] {
    std::uint16_t s = platform::kFossilAlwaysSet | platform::kFossilRoom;
    if (!input.empty()) s |= platform::kFossilInputWaiting;
    if (busy_status_calls > 0) {
      --busy_status_calls;
    } else {
      s |= platform::kFossilOutputEmpty;
    }
    if (carrier) s |= platform::kFossilCarrier;
    return s;
  };
  switch (regs.AH()) {
    case platform::kFossilSetRate:
      line_code = regs.AL();
      regs.AX = status();
      break;
    case platform::kFossilTransmit:
      transmitted += static_cast<char>(regs.AL());
      regs.AX = status();
      break;
    case platform::kFossilReceive:
      if (input.empty()) {
        // An empty queue answers at once with the top bit of AX set instead of waiting for a byte.
        regs.AX = 0x8000;
      } else {
        regs.AX = input.front();
        input.pop_front();
      }
      break;
    case platform::kFossilGetStatus:
      regs.AX = status();
      break;
    case platform::kFossilInitialise:
      // Without a driver the registers stay as they came, so no signature is returned.
      if (installed) {
        initialised = true;
        regs.AX = platform::kFossilSignature;
        regs.SetBH(revision);
        regs.SetBL(platform::kFossilHighestFunction);
      }
      break;
    case platform::kFossilDeinitialise:
      initialised = false;
      break;
    case platform::kFossilPurgeInput:
      input.clear();
      break;
    // Other functions change nothing but are still recorded below.
    default:
      break;
  }
  request.after = regs;
  calls.push_back(request);
}

std::string FakeFossil::Functions() const {
  std::string out;
  for (const Request& r : calls) {
    // Room for two hex digits and the terminator; functions 4 and 3 give "04 03".
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", unsigned{r.before.AH()});
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

int FakeFossil::Count(std::uint8_t function) const {
  int n = 0;
  for (const Request& r : calls) n += r.before.AH() == function ? 1 : 0;
  return n;
}

void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) keys.push_back(static_cast<std::uint8_t>(c));
}

void FakeKeyboard::Extended(std::uint8_t scan) {
  // An extended key takes two reads: a zero, then the scan code.
  keys.push_back(0);
  keys.push_back(scan);
}

bool FakeKeyboard::KeyPressed() {
  ++polls;
  // Runs before the queue is tested, so the hook can type a key for this very poll.
  if (on_poll) on_poll(polls);
  return !keys.empty();
}

std::uint8_t FakeKeyboard::ReadKey() {
  ++reads;
  // Escape in place of waiting, so a test with too few keys does not hang.
  if (keys.empty()) return platform::kEscape;
  std::uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void ThrowingExit(int code) {
  // Nothing after the exit call runs, as with a real exit, but the stack unwinds and destructors
  // do run.
  throw RunEnded{code};
}

void AnswerKeyboard::Reset() {
  messages.clear();
  answer_rows.clear();
  answer_lines.clear();
  answers_taken = 0;
  ran_out = false;
  pending_.clear();
  current_.clear();
  in_message_ = false;
}

bool AnswerKeyboard::KeyPressed() {
  if (!in_message_) {
    std::string text = screen_.Text(installer::kMessageColumn, installer::kMessageRow,
                                    static_cast<int>(installer::kMessageWidth));
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole text is erased. The
    // next poll then looks again.
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) {
      messages.push_back(
          Message{text, screen_.At(installer::kMessageColumn, installer::kMessageRow).attr});
      in_message_ = true;
    }
  }
  // True only inside an answer already begun. Waiting answers do not count, so the caller must
  // call ReadKey to start one.
  return !current_.empty();
}

std::uint8_t AnswerKeyboard::ReadKey() {
  // Ends the current message, so the next poll records what is shown even if the text is the same.
  in_message_ = false;
  if (current_.empty()) {
    if (pending_.empty()) {
      ran_out = true;
      return platform::kEscape;
    }
    // Row and line are noted once per answer, at its first key. An answer must hold at least one
    // key, since that key is taken right below.
    current_ = std::move(pending_.front());
    pending_.pop_front();
    ++answers_taken;
    answer_rows.push_back(screen_.cursor_row());
    answer_lines.push_back(screen_.Text(1, screen_.cursor_row(), platform::Screen::kColumns));
  }
  const auto key = static_cast<std::uint8_t>(current_.front());
  current_.erase(0, 1);
  return key;
}

}  // namespace testing_support
