/*
 * Paints a fixed 80 by 25 text screen, steps a row counter through its question box and shares one
 * message line between notes, refusals and the ending. SetupScreen has to run first, because it
 * records the directory and cursor that StopInstaller puts back; DrawScreen then sets the row that
 * NextRow advances. The two answer checks and StopInstaller speak through ShowMessage, which holds
 * up its caller, while NoteDriveMap writes without waiting and leaves note_shown_ set for
 * ShowMessage to act on.
 */
#include "installer/installer.h"

#include <cstdlib>
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/environment.h"

namespace installer {
namespace {

// Left, top, right, bottom, both ends included; the boxes stack without a gap, 4 + 17 + 4 = 25
// rows.
constexpr platform::Rect kTitleBox{1, 1, 80, 4};
constexpr platform::Rect kQuestionBox{1, 5, 80, 21};
constexpr platform::Rect kMessageBox{1, 22, 80, 25};
// The inside of the question box that scrolls.
constexpr platform::Rect kQuestionArea{2, kFirstQuestionRow, 79, kLastQuestionRow};

// Code page 437 light, medium and dark shade.
constexpr std::string_view kShadingLeft = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
constexpr std::string_view kShadingRight = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0";
constexpr std::string_view kSecondTitle =
    "Settings live inside ULD itself; <ESC> leaves unchanged   ";
// From column 12, 58 characters end at column 69, one blank short of the shading at 71. A version
// of another length stops the build until kTitleText's padding is adjusted.
static_assert(kTitleText.size() == 58 && kSecondTitle.size() == 58);

constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint16_t kSweepStepMs = 20;
constexpr int kMaxSweeps = 20;
constexpr std::uint16_t kBeepHz = 200;
constexpr std::uint16_t kBeepMs = 300;

constexpr std::string_view kNoDriveMapped = "No ULD_DRIVE_<L> set: paths are checked as C: = /";
constexpr std::string_view kOnNoDrive = "Not on a mapped drive: answers need a drive letter";
// NoteDriveMap writes these uncut, and ShowMessage wipes just kMessageWidth columns, so a longer
// note would leave a tail.
static_assert(kNoDriveMapped.size() <= kMessageWidth && kOnNoDrive.size() <= kMessageWidth);

constexpr std::string_view kPathNotAvailable = "Path not available";
constexpr std::string_view kFileNotFound = "File not found";

}  // namespace

bool IsDirectory(std::string_view path) {
  // A bare drive is looked up in the drive map, not on disk; "1:" fails the letter range before
  // Root is asked.
  if (path.size() == 2 && path[1] == ':') {
    const char letter =
        static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 32 : path[0]);
    return letter >= 'A' && letter <= 'Z' && platform::Drives().Root(letter).has_value();
  }
  return !path.empty() && platform::DirExists(path);
}

std::string DirectoryPart(std::string_view name) {
  const std::size_t at = name.find_last_of("\\/:");
  if (at == std::string_view::npos) return {};
  // In "C:\X" the separator at index 2 follows a colon, so three characters stay; "C:\FD\X" is cut
  // before index 5. The test at > 0 keeps at - 1 from wrapping.
  if (name[at] == ':' || (at > 0 && name[at - 1] == ':')) {
    return std::string(name.substr(0, at + 1));
  }
  return std::string(name.substr(0, at));
}

Installer::Installer(const InstallerServices& services)
    : screen_(*services.screen),
      keyboard_(*services.keyboard),
      tone_(services.tone),
      exit_(services.exit),
      leave_(services.leave),
      editor_(*services.screen, *services.keyboard, services.tone) {}

void Installer::SetupScreen() {
  // The break check and the video buffer of DOS have no host counterpart: Ctrl-C arrives as a
  // key, which the field editor takes as Esc, and the screen model is drawn on the terminal.
  launch_dir_known_ = platform::CurrentDir(launch_dir_).ok();
  if (!launch_dir_known_) launch_dir_.clear();
  saved_cursor_ = screen_.SaveCursor();
  screen_.HideCursor();
  screen_.SetTextAttr(kColourNormal);
  editor_.Prepare(FieldColours{kColourFrame, kColourField, kColourControl},
                  kFieldReplaceOnFirstChar | kFieldTrimBlanks);
}

void Installer::DrawScreen() {
  screen_.SetWindow(platform::Rect{1, 1, platform::Screen::kColumns, platform::Screen::kRows});
  screen_.ClearWindow();
  for (const platform::Rect& box : {kTitleBox, kQuestionBox, kMessageBox}) {
    screen_.DrawBox(box, kColourFrame, platform::kDoubleBarFrame);
  }
  for (int row : {2, 3}) {
    screen_.WriteAt(2, row, kShadingLeft, kColourFrame);
    screen_.WriteAt(71, row, kShadingRight, kColourFrame);
  }
  screen_.WriteAt(12, 2, kTitleText, kColourTitle);
  screen_.WriteAt(12, 3, kSecondTitle, kColourFrame);
  screen_.WriteAt(3, kMessageRow, kMessageLabel, kColourFrame);
  current_row_ = 5;
}

std::uint16_t Installer::NextRow(std::uint8_t count) {
  for (std::uint8_t i = 0; i < count; ++i) {
    ++current_row_;
    // Stepping singly scrolls once per row too many: from row 19 a count of 3 reaches 20, then
    // scrolls twice.
    if (current_row_ > kLastQuestionRow) {
      screen_.ScrollUp(kQuestionArea, 1);
      current_row_ = kLastQuestionRow;
    }
  }
  return current_row_;
}

void Installer::Beep() {
  if (tone_) tone_(kBeepHz, kBeepMs);
}

void Installer::ShowMessage(std::string_view text, std::uint8_t colour) {
  const std::string_view shown = common::Cut(text, kMessageWidth);
  // The note can be longer than the message, so the full width is wiped before the shorter text
  // goes over it.
  if (note_shown_) {
    screen_.WriteAt(kMessageColumn, kMessageRow, std::string(kMessageWidth, ' '), kColourNormal);
    note_shown_ = false;
  }
  screen_.WriteAt(kMessageColumn, kMessageRow, shown, colour);
  Beep();
  const std::string block(1, static_cast<char>(kFullBlock));
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    // Fifty characters sweep columns 21 to 70. An empty text has no columns, so its sweeps take no
    // time.
    for (int column = kMessageColumn; column < kMessageColumn + static_cast<int>(shown.size());
         ++column) {
      screen_.WriteAt(column, kSweepRow, block, colour);
      screen_.Delay(kSweepStepMs);
      screen_.WriteAt(column, kSweepRow, " ", colour);
    }
    // A key ends the message; it is read here so that it does not reach the next field.
    bool pressed = false;
    // Polled between sweeps only, so a key waits for the running sweep to finish. Draining the
    // queue also takes keys that arrive as two reads.
    while (keyboard_.KeyPressed()) {
      keyboard_.ReadKey();
      pressed = true;
    }
    if (pressed) break;
  }
  const std::string blanks(kMessageWidth, ' ');
  screen_.WriteAt(kMessageColumn, kMessageRow, blanks, kColourNormal);
  screen_.WriteAt(kMessageColumn, kSweepRow, blanks, kColourNormal);
}

void Installer::NoteDriveMap() {
  bool any_mapped = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!platform::GetEnv(std::string("ULD_DRIVE_") + letter).value_or("").empty()) {
      any_mapped = true;
    }
  }
  std::string_view note;
  // A missing drive map is reported ahead of an unknown launch directory; there is room for one
  // note.
  if (!any_mapped) {
    note = kNoDriveMapped;
  } else if (!launch_dir_known_) {
    note = kOnNoDrive;
  }
  if (note.empty()) return;
  screen_.WriteAt(kMessageColumn, kMessageRow, note, kColourCheck);
  note_shown_ = true;
}

void Installer::StopInstaller(std::string_view text) {
  int code = kExitNormal;
  if (!text.empty()) {
    ShowMessage(text, kColourStop);
    Beep();
    code = kExitError;
  }
  screen_.SetTextAttr(kColourNormal);
  // Scrolling by the full height, 4 rows, empties the box, frame and label included.
  screen_.ScrollUp(kMessageBox, kMessageBox.height());
  if (launch_dir_known_) platform::ChangeDir(launch_dir_);
  screen_.ShowCursor();
  screen_.RestoreCursor(saved_cursor_);
  screen_.SetTextAttr(screen_.start_attr());
  // Comes after RestoreCursor, which would otherwise decide the final position.
  screen_.MoveCursor(1, 21);
  // Has to precede exit_, which does not return. An empty text is replaced by the done line.
  if (leave_) leave_(text.empty() ? std::string_view(done_line_) : text, !text.empty());
  exit_(code);
  std::abort();  // the exit service never returns
}

void Installer::ShowProgramPath(std::string_view host_path) {
  // Between the frame's corners, with a blank either side: a long path keeps its end.
  constexpr std::size_t kRoom = platform::Screen::kColumns - 6;
  std::string shown(host_path);
  // kRoom is 74: a longer path becomes "..." and its last 71 characters, and with both blanks
  // fills columns 3 to 78.
  if (shown.size() > kRoom) shown = "..." + shown.substr(shown.size() - (kRoom - 3));
  screen_.WriteAt(3, kMessageBox.bottom, " " + shown + " ", kColourTitle);
}

bool Installer::CheckPathAvailable(std::string_view path) {
  // "C:\" is stripped to "C:" and so tested as a drive; "\" becomes empty and is refused.
  if (IsDirectory(common::StripBackslash(path))) return true;
  ShowMessage(kPathNotAvailable, kColourCheck);
  return false;
}

bool Installer::CheckFileExists(std::string_view name) {
  if (!name.empty() && platform::FileExists(name)) return true;
  ShowMessage(kFileNotFound, kColourCheck);
  return false;
}

}  // namespace installer
