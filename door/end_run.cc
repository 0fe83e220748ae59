#include "door/end_run.h"

#include <string>

#include "common/text.h"
#include "door/activity_log.h"
#include "door/comm/fossil_port.h"
#include "door/door.h"
#include "door/run_lock.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace door {
namespace {

constexpr int kOutputWaitPauses = 51;
constexpr std::uint16_t kOutputWaitPauseMs = 100;

}  // namespace

void EndRun(Door& door, std::string_view message) {
  std::string text(common::Cut(message, 255));
  int code = kExitNormal;
  RunState& r = door.run();
  platform::Console* console = door.console_if_open();

  // Work files first; the directory can go only once it is empty. Uploads that are still in it
  // keep it on disk.
  door.transfer().RemoveWorkFiles();
  ReleaseRunLock(door);
  if (!r.TempDir.empty()) platform::RemoveDir(r.TempDir);
  if (!r.StartDir.empty()) platform::ChangeDir(r.StartDir);

  // Text already handed to the driver should reach the caller: up to 51 pauses of 100 ms.
  if (!r.LocalMode) {
    for (int pauses = 0; pauses < kOutputWaitPauses;) {
      door.Pause(kOutputWaitPauseMs);
      ++pauses;
      if (FossilOutputEmpty(door)) break;
    }
  }

  if (!text.empty()) {
    LogActivity(door, "ULD ERROR --> " + text);
    if (console) {
      console->Write(common::ColourSequence(0x0C, r.AnsiColour) + "ULD ERROR --> " + text +
                     "\x07\n\r");
    }
    code = kExitFatal;
  }
  if (console) {
    console->Write(common::ColourSequence(r.StartAttr, true));
    console->Close();
  }
  platform::Screen& screen = door.screen();
  screen.SetTextAttr(screen.start_attr());
  screen.MoveCursor(1, platform::Screen::kRows);
  door.Exit(code);
}

}  // namespace door
