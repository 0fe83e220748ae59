#include "door/transfer/bimodem/launch_bimodem.h"

#include <string>

#include "common/bimodem_files.h"
#include "common/file_utils.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/comm/caller_console.h"
#include "door/door.h"
#include "door/prepare_run.h"
#include "platform/console/screen.h"
#include "platform/dos_error.h"
#include "platform/files/paths.h"
#include "platform/process/child_program.h"
#include "platform/process/delay.h"
#include "platform/process/signals.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";
constexpr std::uint8_t kStatusBarAttr = 0x70;
constexpr std::uint8_t kSmallSquare = 254;
// The title of the local-mode notice and its two lines.
constexpr std::string_view kLocalTitle = "ULD - FileDoor <tm> to Bimodem <tm> Interface";
constexpr std::string_view kLocalLine1 = "L O C A L   M O D E";
constexpr std::string_view kLocalLine2 = "B I M O D E M <tm>   C O M E S   H E R E";
// How long the local-mode notice stays on the screen.
constexpr std::uint16_t kLocalNoticeMs = 5000;

void DrawStatusBars(Door& door) {
  const RunState& r = door.run();
  platform::Screen& screen = door.screen();
  char mode = door.config().UserInfoMode();
  if (mode != 'N') {
    screen.WriteAt(1, 25,
                   " User : " + common::PadRight(r.CallerName, 35) +
                       "    City : " + common::PadRight(r.CallerCity, 25) + " ",
                   kStatusBarAttr);
  }
  if (mode == 'F') {
    screen.WriteDown(1, 2,
                     " File:" + common::PadLeft(std::to_string(r.SendFileCount), 2) +
                         " Byte:" + common::PadLeft(std::to_string(r.SendByteCount), 7) + "  ",
                     kStatusBarAttr);
    screen.WriteDown(80, 2,
                     " Time:" + common::PadLeft(std::to_string(r.TimeLimit), 5) +
                         " Left:" + common::PadLeft(std::to_string(r.TimeLeft), 5) + " ",
                     kStatusBarAttr);
  }
}

// The plain program start: the path is the text before the first blank of the command line,
// the parameters the rest, beginning with that blank.
std::int16_t PlainRun(Door& door, std::string_view command_line) {
  std::size_t blank = command_line.find(' ');
  std::string_view program = command_line.substr(0, blank);
  std::string_view parameters =
      blank == std::string_view::npos ? std::string_view() : command_line.substr(blank);
  return door.children().Run(program, parameters);
}

// A transfer program that failed (a non-zero exit code) or died by a signal the door did not
// pass on to it (SIGKILL, SIGSEGV, the host's memory killer) is reported: its uploads may be
// incomplete, and the sysop must hear of a program that cannot run at all.
void ReportTransferEnd(Door& door, const std::string& program) {
  const platform::ChildStarter::End end = door.children().LastEnd();
  if (!end.known || platform::HangupSignalled() || platform::StopSignalled()) return;
  std::string text;
  if (end.signal != 0) {
    text =
        "Transfer program " + program + " was ended by signal " + platform::SignalName(end.signal);
  } else if (end.exit_code != 0) {
    text = "Transfer program " + program + " ended with exit code " + std::to_string(end.exit_code);
  } else {
    return;
  }
  // What it said last on standard error, usually why.
  if (!end.last_error_line.empty()) text += ": " + end.last_error_line;
  ReportFailure(door, text);
}

}  // namespace

std::string CommandTail(const RunState& r) {
  std::string tail = " /\x10 ";
  tail += common::kBimodemDesName;
  tail += " /B ";
  tail += r.BaudRateText.view();
  tail += " /L ";
  tail += r.ComPortText.view();
  tail += " /T " + std::to_string(r.TimeLeft);
  tail += " /S " + std::to_string(r.ByteLimit);
  return std::string(common::Cut(tail, 255));
}

void LaunchBimodem(Door& door) {
  RunState& r = door.run();
  platform::ChangeDir(r.TempDir);
  // The transfer program works in the run's own directory and no other.
  CheckTempDir(door, true);
  const std::string tail = CommandTail(r);
  const std::string program = door.config().BimodemProgram();
  WriteLocalText(door, common::ColourSequence(0x07, r.AnsiColour) + " " +
                           static_cast<char>(kSmallSquare) + " Spawning: '" + program + tail + "'" +
                           std::string(kLineEnd) + std::string(kLineEnd));
  if (!r.LocalMode) DrawStatusBars(door);

  const bool swap = !door.config().SwapPath().empty();
  const bool shell = door.config().LocalShell();
  std::int16_t result = 0;
  if (platform::StopSignalled()) {
    // Told to stop before the transfer began: nothing is started any more.
  } else if (!r.LocalMode) {
    // The transfer program's last complaint is wanted for the log should it fail; the sysop's
    // shell keeps its terminal.
    door.children().KeepErrorLine(true);
    result = swap ? door.RunSwappedOut(program + " " + tail) : PlainRun(door, program + tail);
  } else if (shell) {
    door.children().KeepErrorLine(false);
    std::string comspec = platform::CommandShell();
    result = swap ? door.RunSwappedOut(comspec) : PlainRun(door, comspec);
  } else {
    ShowLocalModeScreen(door);
  }
  // Uploads it left in a directory put in place of the run's own are not the caller's to take.
  CheckTempDir(door, false);
  platform::ChangeDir(r.StartDir);
  if (!r.LocalMode && result == 0) ReportTransferEnd(door, program);

  if (result != 0) {
    LogActivity(door, "Bimodem <tm> ended with ErrorLevel : " + std::to_string(result));
    LogActivity(door, "                        Commandline: " + tail);
    LogActivity(door, "                        Mem. avail.: " + std::to_string(door.FreeMemory()));
    // Where the host looked: a DOS path that does not map where the sysop thinks is the usual
    // cause of "file not found".
    std::string host;
    if ((result == static_cast<std::int16_t>(platform::DosError::kFileNotFound) ||
         result == static_cast<std::int16_t>(platform::DosError::kPathNotFound)) &&
        platform::ResolvePath(program, host).ok()) {
      LogActivity(door, "                        Not found at: " + host);
    }
  }
  common::DeleteFile(r.DszLogFile);
}

void ShowLocalModeScreen(Door& door) {
  platform::Screen& screen = door.screen();
  const platform::Rect area{2, 2, 79, 24};
  screen.SetWindow(area);
  screen.SetTextColour(3);
  screen.SetTextBackground(1);
  screen.ClearWindow();
  screen.DrawBox(area, 0x13, platform::kDoubleBarFrame, kLocalTitle);
  screen.WriteCentred(11, kLocalLine1, 0x1F);
  screen.WriteCentred(12, kLocalLine2, 0x1F);
  screen.Delay(
      static_cast<std::uint16_t>(platform::FixedWait("ULD_TEST_LOCAL_NOTICE_MS", kLocalNoticeMs)));
  screen.SetTextColour(7);
  screen.SetTextBackground(0);
  screen.ClearWindow();
  screen.SetWindow(platform::Rect{1, 1, platform::Screen::kColumns, platform::Screen::kRows});
}

}  // namespace door
