// A DoorFixture whose doors also have the caller's side: a recording FOSSIL driver (a played
// line, or forwarding to the host driver on a real endpoint), a keyboard typed ahead by the
// test, and a delay that only counts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/line/fossil.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fake_child.h"
#include "tests/support/fakes.h"

namespace testing_support {

class CallerFixture : public DoorFixture {
 public:
  // A door with the fixture's services and these switches.
  std::unique_ptr<door::Door> MakeCallerDoor(std::vector<std::string> args = {});
  // A door past PrepareRun (the console is open), with a remote caller (LocalMode false) on
  // FOSSIL port 0 at 2400 bps. The port is not started.
  std::unique_ptr<door::Door> RemoteDoor();
  // A door past PrepareRun with the values the steps before the launch gather (a remote caller
  // at 2400 bps on COM1, 45 minutes and 1,024,000 bytes left, three files of 350 bytes to send).
  // Each door gets a temporary directory of its own: the clock moves on a 2-second step.
  std::unique_ptr<door::Door> LaunchReadyDoor();
  // Makes `fossil` forward to a fresh host FOSSIL driver (for endpoints set in ULD_FOSSIL_n).
  void UseHostDriver();

  FakeFossil fossil;
  FakeKeyboard keyboard;
  FakeDelay delay;
  FakeChildStarter children;
  int fossil_binds = 0;    // how often a door bound its FOSSIL call routine
  bool no_driver = false;  // binding finds no FOSSIL driver at all

 private:
  std::unique_ptr<platform::FossilDriver> host_driver_;
  int launch_doors_ = 0;
};

}  // namespace testing_support
