// A door in a scratch BBS tree: drive C: is a fresh host directory, the current directory is
// C:\BBS, the clock shows 7 March 1990 21:45:10, the console is recorded and EndRun throws
// RunEnded instead of ending the test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_block.h"
#include "door/door.h"
#include "door/transfer/bimodem/bimodem_work_files.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

namespace testing_support {

// The exit code a step ended with, or nothing when it returned.
std::optional<int> EndsWith(const std::function<void()>& step);

// The paths of Bimodem's work files that `door` keeps (door/transfer/bimodem/), for the tests of
// Bimodem's steps.
const door::BimodemWorkFiles& BimodemFiles(door::Door& door);

class DoorFixture {
 public:
  DoorFixture();

  // A door with the fixture's settings and services and these switches.
  std::unique_ptr<door::Door> MakeDoor(std::vector<std::string> args = {});
  // The host path of `relative` under drive C:'s root.
  std::string Host(std::string_view relative) const { return root / relative; }

  ScopedTempDir root;
  ScopedDrives drives;
  common::ConfigBlock config;  // factory settings with BbsType 2 (Remote Access)
  FakeClock clock{1990, 3, 7, 21, 45, 10};
  std::shared_ptr<std::string> console_output = std::make_shared<std::string>();

 private:
  std::optional<ScopedCwd> cwd_;
};

// For the run's set-up steps: FileDoor's request list C:\BBS\FD$$$$$$.TMP names one file and
// DSZLOG names C:\BBS\DSZ.LOG, as FileDoor leaves them for the door.
class RunSetupFixture : public DoorFixture {
 public:
  RunSetupFixture();
  ~RunSetupFixture();
};

// For the steps after PrepareRun: a door past it, with the work files of the earlier steps in
// its temporary directory (1467ADA5, named after the fixture's clock).
class PreparedDoorFixture : public DoorFixture {
 public:
  std::unique_ptr<door::Door> Prepared();
  // The host path of `name` in the temporary directory (the directory itself without a name).
  std::string TempHost(const char* name = "") const;
  // Expects `step` to end the run with `message`, exit code 16 and the work files gone.
  void ExpectFatal(door::Door& door, void (*step)(door::Door&), const std::string& message,
                   const std::string& context);
};

}  // namespace testing_support
