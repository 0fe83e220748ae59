// The single way in which a run ends.
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/comm/fossil_port.h"
#include "door/door.h"
#include "door/run_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {
namespace {

constexpr int kOutputWaitPauses = 51;
constexpr std::uint16_t kOutputWaitPauseMs = 100;

}  // namespace

void Door::EndRun(std::string_view message) {
  std::string text(common::Cut(message, 255));
  int code = kExitNormal;
  RunState& r = run();

  // Work files first; the directory can go only once it is empty. Uploads that are still in it
  // keep it on disk.
  for (const auto* path :
       {&r.BimodemLogFile, &r.SendListFile, &r.BimodemCfgCopyFile, &r.BimodemDesFile}) {
    if (!path->empty()) common::DeleteFile(*path);
  }
  ReleaseRunLock(*this);
  if (!r.TempDir.empty()) platform::RemoveDir(r.TempDir);
  if (!r.StartDir.empty()) platform::ChangeDir(r.StartDir);

  // Text already handed to the driver should reach the caller: up to 51 pauses of 100 ms.
  if (!r.LocalMode) {
    for (int pauses = 0; pauses < kOutputWaitPauses;) {
      Pause(kOutputWaitPauseMs);
      ++pauses;
      if (FossilOutputEmpty(*this)) break;
    }
  }

  if (!text.empty()) {
    LogActivity("ULD ERROR --> " + text);
    if (console_out_) {
      console_out_->Write(common::ColourSequence(0x0C, r.AnsiColour) + "ULD ERROR --> " + text +
                          "\x07\n\r");
    }
    code = kExitFatal;
  }
  if (console_out_) {
    console_out_->Write(common::ColourSequence(r.StartAttr, true));
    console_out_->Close();
  }
  screen_.SetTextAttr(screen_.start_attr());
  screen_.MoveCursor(1, platform::Screen::kRows);
  Exit(code);
}

}  // namespace door
