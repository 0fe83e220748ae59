#include "door/prepare_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/bbs/bbs_kind.h"
#include "door/door.h"
#include "door/end_run.h"
#include "door/run_lock.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/environment.h"

namespace door {
namespace {

// The directory's own name: eight hexadecimal digits.
constexpr std::size_t kRunNameLength = 8;
// A name already taken (a dead run's directory, another node started in the same two seconds,
// anything else) makes the run try the names of the next two-second steps: one minute of them.
constexpr int kRunNamesTried = 30;

std::string Hex4(std::uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned{value});
  return buf;
}

// The longest path a work file adds to the temporary directory's: a backslash and its name.
std::size_t LongestWorkFileName(const TransferContract& contract) {
  std::size_t longest = 0;
  for (std::string_view name : contract.WorkFiles()) longest = std::max(longest, name.size());
  return 1 + longest;
}

bool IsLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The clock two seconds on, date and all (the seconds of a packed time are two-second steps).
void TwoSecondsOn(platform::DosDate& date, platform::DosTime& time) {
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  time.second = static_cast<std::uint8_t>(time.second / 2 * 2 + 2);
  if (time.second < 60) return;
  time.second = 0;
  if (++time.minute < 60) return;
  time.minute = 0;
  if (++time.hour < 24) return;
  time.hour = 0;
  const unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  const unsigned days = kDays[month - 1] + (month == 2 && IsLeapYear(date.year) ? 1 : 0);
  if (++date.day <= days) return;
  date.day = 1;
  if (++date.month <= 12) return;
  date.month = 1;
  ++date.year;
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

  InstalledBbsKind(door);  // a type no kind has ends the run as not installed

  platform::DosDate date = door.clock().Date();
  platform::DosTime time = door.clock().Time();
  std::uint16_t packed_date = platform::PackDate(date);
  std::uint16_t packed_time = platform::PackTime(time);
  r.StartTime = (std::uint32_t{packed_date} << 16) | packed_time;
  r.StartedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();

  std::string start_dir;
  if (!platform::CurrentDir(start_dir).ok()) {
    EndRun(door, "Current directory is on no DOS drive (see ULD_DRIVE_<letter>)");
  }
  // CurrentDir gives at least a drive and its root: never empty. Paths are cut at 79
  // characters: under a start directory that long the work files would share one name (the
  // send list written over BIMODEM.CFG), or the directory itself would be cut. Nothing is
  // created then.
  const std::string prefix = platform::WithTrailingSeparator(start_dir);
  const std::size_t longest_work_file = LongestWorkFileName(door.transfer());
  if (prefix.size() + kRunNameLength + longest_work_file > common::kMaxPath) {
    EndRun(door, "Start directory too long for the work files (at most " +
                     std::to_string(common::kMaxPath - longest_work_file - kRunNameLength - 1) +
                     " characters): " + start_dir);
  }
  r.StartDir = start_dir;

  // The names are kept only once the directory is ours: a directory that already exists
  // belongs to another run, and EndRun must not delete that run's work files. The directory is
  // the run's user's alone, so that no one else can put a file into it, and a later run can
  // trust what it finds there.
  std::string temp_dir;
  for (int tried = 0; tried < kRunNamesTried; ++tried) {
    const std::string name =
        prefix + Hex4(platform::PackDate(date)) + Hex4(platform::PackTime(time));
    TwoSecondsOn(date, time);
    if (!platform::MakePrivateDir(name).ok()) continue;
    // From here on the directory is reached only through the descriptor held now, and it must
    // be the private one just made: in a node directory others may write in, it may have been
    // renamed away and another put in its place in the moment between.
    const platform::HostEntry made = platform::LookAt(name);
    if (made.kind != platform::HostEntry::Kind::kDirectory || !made.ours || made.others_may_write ||
        !platform::HoldDirectory(name, &made).ok()) {
      continue;
    }
    r.TempDir = name;
    // A recovering run may remove an empty directory in the moment before its journal exists:
    // then the next name.
    if (CreateRunLock(door)) {
      temp_dir = name;
      break;
    }
    r.TempDir.Clear();
    platform::RemoveDir(name);
    platform::ReleaseDirectory(name);
  }
  if (temp_dir.empty()) EndRun(door, "Unable to create temporary directory !");
  door.transfer().NameWorkFiles(temp_dir);
}

void CheckTempDir(Door& door, bool working_dir) {
  const RunState& r = door.run();
  if (r.TempDir.empty()) return;
  if (platform::HeldDirectoryIntact(r.TempDir) &&
      (!working_dir || platform::WorkingDirIsHeld(r.TempDir))) {
    return;
  }
  EndRun(door, "Temporary directory " + r.TempDir.str() + " was replaced by another !");
}

}  // namespace door
