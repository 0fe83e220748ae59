// The installer's console: its screen of three boxes, the question rows, the message line with
// its sweep, the beep, the two answer checks and StopInstaller, the one way the program ends.
//
// Rows and columns count from 1. The question box holds rows 6 to 20; the message line is row 23
// from column 21, the sweep row 24.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "installer/field_editor.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/sound.h"

namespace installer {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitError = 16;

// PC text attributes of the installer's screen.
inline constexpr std::uint8_t kColourFrame = 0x03;    // cyan: frames, prompts, explanations
inline constexpr std::uint8_t kColourNormal = 0x07;   // light grey: clearing and scrolling
inline constexpr std::uint8_t kColourTitle = 0x0B;    // light cyan
inline constexpr std::uint8_t kColourStop = 0x0C;     // light red: StopInstaller's messages
inline constexpr std::uint8_t kColourCheck = 0x0E;    // yellow: refused answers
inline constexpr std::uint8_t kColourField = 0x70;    // black on light grey
inline constexpr std::uint8_t kColourControl = 0x74;  // red on light grey

// The rows of the question box that questions are written on, and the message line.
inline constexpr std::uint16_t kFirstQuestionRow = 6;
inline constexpr std::uint16_t kLastQuestionRow = 20;
inline constexpr int kMessageRow = 23;
inline constexpr int kSweepRow = 24;
inline constexpr int kMessageColumn = 21;
inline constexpr std::size_t kMessageWidth = 50;

// The version comes from the build (CMake's project version), as everywhere it is shown.
inline constexpr std::string_view kTitleText =
    "ULD  V  " ULD_VERSION "   ULD installation program                   ";
inline constexpr std::string_view kMessageLabel = "Related message : ";

// What the installer needs of its host.
struct InstallerServices {
  platform::Screen* screen = nullptr;
  platform::Keyboard* keyboard = nullptr;
  platform::ToneFunction tone;    // the speaker
  std::function<void(int)> exit;  // ends the program with the code; does not return
  // Called just before `exit` with StopInstaller's text, or at a normal end with the line that
  // says what was done (`failed` false): leaves the terminal, with the message where the sysop
  // can still read it.
  std::function<void(std::string_view message, bool failed)> leave;
};

class Installer {
 public:
  explicit Installer(const InstallerServices& services);
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // Remembers the current directory as LaunchDir, saves and hides the cursor, sets colour 7 and
  // prepares the field editor (prompt 3, field 70h, control characters 74h; a character typed
  // first replaces the value, blanks are trimmed). Ctrl-C inside a field is read as Esc.
  void SetupScreen();
  // Clears the screen and draws the three boxes, the shading, the titles and the message label;
  // CurrentRow := 5.
  void DrawScreen();
  // Moves CurrentRow down `count` rows, scrolling the question box up a line each time it would
  // pass row 20, and returns it; 0 returns the current row.
  std::uint16_t NextRow(std::uint8_t count);
  // Shows the first 50 characters of `text` on the message line in `colour`, beeps, and sweeps a
  // block along row 24 up to 20 times, one column every 20 ms, until a key is pressed (the keys
  // waiting are read and dropped after each sweep); then blanks both rows.
  void ShowMessage(std::string_view text, std::uint8_t colour);
  // 200 Hz for 300 ms.
  void Beep();
  // Notes on the message line in colour 14 (until the first message) how the answers' paths
  // are checked, where that may surprise the sysop: with no ULD_DRIVE_<L> set drive C: is the
  // host root, and from a working directory on no drive an answer needs its drive letter.
  void NoteDriveMap();
  // Ends the program: a non-empty `text` is shown in colour 12 followed by one more beep and
  // gives exit code 16, an empty one exit code 0. The message box is cleared, the current
  // directory goes back to LaunchDir, the cursor is restored and put at column 1, row 21, the
  // text attribute goes back to the one found at start; the host's leave service gets the text.
  // Never returns.
  [[noreturn]] void StopInstaller(std::string_view text);
  // The line a normal end leaves below the screen (what was patched).
  void SetDoneLine(std::string line) { done_line_ = std::move(line); }
  // Names the program file being patched, by its full host path, on the bottom frame of the
  // message box: the sysop sees from the start which file the answers go into.
  void ShowProgramPath(std::string_view host_path);

  // True when `path`, without a trailing backslash, is an existing directory (or the drive of a
  // bare "C:"); otherwise shows "Path not available" and answers false.
  bool CheckPathAvailable(std::string_view path);
  // True when `name` is an existing file (not a directory, not empty); otherwise shows
  // "File not found" and answers false.
  bool CheckFileExists(std::string_view name);

  platform::Screen& screen() { return screen_; }
  FieldEditor& editor() { return editor_; }
  std::uint16_t current_row() const { return current_row_; }
  // The current directory at SetupScreen; empty when the host's working directory lies on no
  // DOS drive (launch_dir_known() is then false).
  const std::string& launch_dir() const { return launch_dir_; }
  bool launch_dir_known() const { return launch_dir_known_; }

 private:
  platform::Screen& screen_;
  platform::Keyboard& keyboard_;
  platform::ToneFunction tone_;
  std::function<void(int)> exit_;
  std::function<void(std::string_view, bool)> leave_;
  FieldEditor editor_;
  std::uint16_t current_row_ = 5;
  std::string launch_dir_;
  bool launch_dir_known_ = false;
  bool note_shown_ = false;  // NoteDriveMap's note is on the message line
  std::string done_line_;
  platform::CursorState saved_cursor_;
};

// The directory test of the answer checks: a text of two characters ending in a colon is a
// directory when its letter (either case) names an existing drive; any other text when the host
// reports a directory there (a drive root and ".." count). The empty text is no directory.
bool IsDirectory(std::string_view path);

// The directory part of a file name: everything before its last separator (backslash, or the
// slash that DOS also accepts) or colon. A colon stays, and so does a separator right after a
// drive colon ("C:\"); a name without either has an empty directory part.
std::string DirectoryPart(std::string_view name);

}  // namespace installer
