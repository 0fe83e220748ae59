#include "door/upload/take_in_staged.h"

#include "common/staged_uploads.h"
#include "door/activity_log.h"
#include "platform/files/paths.h"

namespace door {

void TakeInStagedUploads(Door& door, std::string_view dir, const std::set<std::string>& taken) {
  common::StagedIntake intake;
  intake.dir = std::string(dir);
  intake.reserved = taken;
  // Logged before the file goes: a crash in between logs it again, never not at all.
  intake.removing = [&door](const common::StagedResult& s) {
    LogActivity(door, "ULD removed incomplete upload " + s.name + " (" + std::to_string(s.size) +
                          " of " + std::to_string(s.upload.length) + " bytes)");
  };
  const common::IntakeResult result = common::TakeInStaged(intake);
  const std::string staging =
      platform::WithTrailingSeparator(dir) + std::string(common::kStagingDirName);
  for (const common::StagedResult& s : result.results) {
    if (s.outcome != common::StagedOutcome::kLeft) continue;
    // The staging directory itself, its manifest, or one staged file.
    std::string path = staging;
    if (s.name != common::kStagingDirName) {
      path += "\\" + (s.upload.staged.empty() ? s.name : s.upload.staged);
    }
    LogActivity(door, "ULD left " + path + " alone: " + s.why);
  }
}

}  // namespace door
