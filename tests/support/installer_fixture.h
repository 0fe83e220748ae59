// The installer in a scratch tree: drive C: is a fresh host directory, the current directory is
// C:\BBS, the screen is a model without pauses, tones are recorded, and StopInstaller throws
// RunEnded instead of ending the test. Answers are typed through an AnswerKeyboard that also
// notes every message shown and the row of every field.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/installer.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Keys of the extended keys, for answers: "\0K" is Left.
std::string ExtendedKey(std::uint8_t scan);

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

// A tone as the speaker got it.
struct Tone {
  std::uint16_t hertz;
  std::uint16_t milliseconds;
  bool operator==(const Tone&) const = default;
};

class InstallerFixture {
 public:
  InstallerFixture();

  // SetupScreen and DrawScreen, as the run starts.
  void Start();
  // The host path of `relative` under drive C:'s root.
  std::string Host(std::string_view relative) const { return root / relative; }
  // The characters of screen row `row`, columns 1 to 80.
  std::string Row(int row) const { return screen.Text(1, row, platform::Screen::kColumns); }

  ScopedTempDir root;
  ScopedDrives drives;
  platform::Screen screen;
  AnswerKeyboard keyboard{screen};
  std::vector<Tone> tones;
  installer::Installer installer;

 private:
  std::optional<ScopedCwd> cwd_;
};

}  // namespace testing_support
