// The activity log: one dated line per event, in QuickBBS's SYSTEM.LOG or in ULD.LOG.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "door/door.h"
#include "platform/files.h"

namespace door {
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Opens the log for appending, creating it only when it does not exist yet: a log that exists
// but cannot be opened (read-only, locked) is never emptied.
bool OpenLog(platform::DosFile& log, const std::string& name) {
  platform::Status st = log.Open(name, platform::OpenMode::kAppend);
  if (st.ok()) return true;
  if (st.error() != platform::DosError::kFileNotFound) return false;
  st = log.CreateNew(name);
  if (st.ok()) return true;
  // Another node created it in the meantime.
  return st.error() == platform::DosError::kFileExists &&
         log.Open(name, platform::OpenMode::kAppend).ok();
}

}  // namespace

void Door::LogActivity(std::string_view text) {
  std::string name;
  switch (static_cast<common::BbsKind>(config().BbsType())) {
    case common::BbsKind::kQuickBbs:
      name = config().QuickBbsPath();
      if (name.empty()) return;
      name += "SYSTEM.LOG";
      break;
    case common::BbsKind::kRemoteAccess:
      name = "ULD.LOG";
      break;
    default:
      return;
  }
  platform::DosFile log;
  if (!OpenLog(log, name)) return;

  // The date before the time, as DOS code reads them: at midnight the old date may meet 00:00.
  platform::DosDate date = clock().Date();
  platform::DosTime time = clock().Time();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02u-%s-%02u %02u:%02u  ", unsigned{date.day},
                kMonths[(date.month + 11) % 12], unsigned{date.year} % 100u, unsigned{time.hour},
                unsigned{time.minute});
  std::string line = stamp;
  line += text;
  line = std::string(common::Cut(line, 255)) + "\r\n";
  // One write per line, so that lines of several nodes sharing one log never interleave.
  std::uint32_t written = 0;
  log.Write(line.data(), static_cast<std::uint32_t>(line.size()), written);
  log.Close();
}

}  // namespace door
