/*
 * Connects doors to the fixture's fakes and brings them to the point where a later step can be
 * tested alone. RemoteDoor and LaunchReadyDoor run PrepareRun on a door from MakeCallerDoor and
 * then set the run state by hand. The services point into the fixture, so it must outlive its
 * doors.
 */
#include "tests/support/caller_fixture.h"

#include <cstdlib>

#include "door/prepare_run.h"

namespace testing_support {

std::unique_ptr<door::Door> CallerFixture::MakeCallerDoor(std::vector<std::string> args) {
  door::DoorServices services;
  services.clock = &clock;
  auto output = console_output;
  services.open_console = [output] { return std::make_unique<FakeConsole>(output); };
  services.exit = &ThrowingExit;
  services.bind_fossil = [this]() -> platform::FossilDriver* {
    // Counted before no_driver is looked at, so failed bindings count too.
    ++fossil_binds;
    return no_driver ? nullptr : &fossil;
  };
  services.keyboard = &keyboard;
  services.delay = [this](std::uint16_t ms) { delay(ms); };
  services.children = &children;
  return std::make_unique<door::Door>(config, std::move(args), services);
}

std::unique_ptr<door::Door> CallerFixture::RemoteDoor() {
  auto door = MakeCallerDoor();
  if (EndsWith([&] { PrepareRun(*door); })) std::abort();  // the fixture must work
  door->run().LocalMode = false;
  door->run().BaudRate = 2400;
  door->run().FossilPortNumber = 0;
  // Drops what PrepareRun printed, so a test sees only its own step's output.
  console_output->clear();
  return door;
}

std::unique_ptr<door::Door> CallerFixture::LaunchReadyDoor() {
  // The seconds run 10, 12, 14 and so on; the twenty-fifth door gets 58, the last value below 60.
  clock.Set(1990, 3, 7, 21, 45, static_cast<std::uint8_t>(10 + 2 * launch_doors_++));
  auto door = MakeCallerDoor();
  if (EndsWith([&] { PrepareRun(*door); })) std::abort();  // the fixture must work
  door::RunState& r = door->run();
  r.BaudRateText = "2400";
  r.ComPortText = "1";
  r.TimeLeft = 45;
  r.ByteLimit = 1024000;
  r.LocalMode = false;
  r.AnsiColour = false;
  r.CallerName = "Joe Caller";
  r.CallerCity = "Springfield";
  r.SendFileCount = 3;
  r.SendByteCount = 350;
  r.TimeLimit = -1;
  r.DszLogFile = "C:\\BBS\\DSZ.LOG";
  console_output->clear();
  return door;
}

void CallerFixture::UseHostDriver() {
  host_driver_ = platform::OpenHostFossilDriver();
  fossil.forward_to = host_driver_.get();
}

}  // namespace testing_support
