// The single way in which a run ends.
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/door.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {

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
  if (!r.TempDir.empty()) platform::RemoveDir(r.TempDir);
  if (!r.StartDir.empty()) platform::ChangeDir(r.StartDir);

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
