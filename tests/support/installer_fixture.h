// The installer in a scratch tree: drive C: is a fresh host directory, the current directory is
// C:\BBS, the screen is a model without pauses, tones are recorded, and StopInstaller throws
// RunEnded instead of ending the test. Answers are typed through an AnswerKeyboard that also
// notes every message shown and the row of every field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/installer.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Keys of the extended keys, for answers: "\0K" is Left.
std::string ExtendedKey(std::uint8_t scan);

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
