#include "door/prepare_run.h"

#include <cstdio>
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/run_lock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {
namespace {

// The longest name in the temporary directory, with its backslash, and the directory's own
// name of eight hexadecimal digits.
constexpr std::string_view kLongestWorkFileName = "\\BIMODEM.LOG";
constexpr std::size_t kRunNameLength = 8;

std::string Hex4(std::uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned{value});
  return buf;
}

}  // namespace

void PrepareRun(Door& door) {
  if (!door.OpenConsole()) door.Exit(kExitNoConsole);

  RunState& r = door.run();
  r.UploadDir.Clear();
  r.TempDir.Clear();
  r.LocalMode = true;
  r.AnsiColour = true;
  r.UnwantedFileCount = 0;
  r.ArchiveExtensionCount = 0;
  r.FilesCountMark.Clear();
  r.StartAttr = platform::AttributeAtCursor();
  door.screen().Reset(r.StartAttr);

  if (door.config().BbsType() == 0) EndRun(door, "ULD not installed !!!!");

  platform::DosDate date = door.clock().Date();
  platform::DosTime time = door.clock().Time();
  std::uint16_t packed_date = platform::PackDate(date);
  std::uint16_t packed_time = platform::PackTime(time);
  r.StartTime = (std::uint32_t{packed_date} << 16) | packed_time;

  std::string start_dir;
  if (!platform::CurrentDir(start_dir).ok()) {
    EndRun(door, "Current directory is on no DOS drive (see ULD_DRIVE_<letter>)");
  }
  // CurrentDir gives at least a drive and its root: never empty.
  std::string temp_dir =
      platform::WithTrailingSeparator(start_dir) + Hex4(packed_date) + Hex4(packed_time);
  // Paths are cut at 79 characters: under a start directory that long the work files would
  // share one name (the send list written over BIMODEM.CFG), or the directory itself would be
  // cut. Nothing is created then.
  if (temp_dir.size() + kLongestWorkFileName.size() > common::kMaxPath) {
    EndRun(door,
           "Start directory too long for the work files (at most " +
               std::to_string(common::kMaxPath - kLongestWorkFileName.size() - kRunNameLength - 1) +
               " characters): " + start_dir);
  }
  r.StartDir = start_dir;

  // The names are kept only once the directory is ours: a directory that already exists
  // belongs to another run, and EndRun must not delete that run's work files.
  if (!platform::MakeDir(temp_dir).ok()) EndRun(door, "Unable to create temporary directory !");
  r.TempDir = temp_dir;
  if (!CreateRunLock(door)) EndRun(door, "Unable to create temporary directory !");
  r.BimodemLogFile = temp_dir + "\\BIMODEM.LOG";
  r.BimodemCfgCopyFile = temp_dir + "\\BIMODEM.CFG";
  r.SendListFile = temp_dir + "\\BIMODEM.PTH";
  r.BimodemDesFile = temp_dir + "\\BIMODEM.DES";
}

}  // namespace door
