/*
 * Sets up the drive, directory and services for a door and turns the end of a run into a value
 * that tests can compare. The exit service throws RunEnded, EndsWith catches it, and ExpectFatal
 * uses the code to check a failing step. Prepared has to run before ExpectFatal, whose directory
 * check means something only once the work files exist.
 */
#include "tests/support/door_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "door/prepare_run.h"
#include "door/transfer/bimodem/bimodem_contract.h"

namespace testing_support {

std::optional<int> EndsWith(const std::function<void()>& step) {
  try {
    // Other exceptions pass through to the test.
    step();
  } catch (const RunEnded& ended) {
    return ended.code;
  }
  return std::nullopt;
}

const door::BimodemWorkFiles& BimodemFiles(door::Door& door) {
  // A reference cast throws std::bad_cast when the door uses another transfer contract.
  return dynamic_cast<door::BimodemContract&>(door.transfer()).files();
}

DoorFixture::DoorFixture() : config(common::ConfigBlock::Factory()) {
  config.SetBbsType(2);
  drives.Map('C', root.path());
  MakeHostDir(root / "BBS");
  // Entered last, because the directory must exist first. As the last member, cwd_ is also
  // destroyed first, before the drive mapping and the root directory.
  cwd_.emplace(root / "BBS");
}

std::unique_ptr<door::Door> DoorFixture::MakeDoor(std::vector<std::string> args) {
  door::DoorServices services;
  services.clock = &clock;
  auto output = console_output;
  services.open_console = [output] { return std::make_unique<FakeConsole>(output); };
  services.exit = &ThrowingExit;
  return std::make_unique<door::Door>(config, std::move(args), services);
}

RunSetupFixture::RunSetupFixture() {
  WriteHostFile(Host("BBS/FD$$$$$$.TMP"), "C:\\FILES\\A.ZIP\r\n");
  setenv("DSZLOG", "C:\\BBS\\DSZ.LOG", 1);
}

RunSetupFixture::~RunSetupFixture() {
  // Removes the variable; a value it had before the fixture is not restored.
  unsetenv("DSZLOG");
}

std::unique_ptr<door::Door> PreparedDoorFixture::Prepared() {
  auto door = MakeDoor();
  EXPECT_EQ(EndsWith([&] { door::PrepareRun(*door); }), std::nullopt);
  for (const char* f : {"BIMODEM.CFG", "BIMODEM.PTH", "BIMODEM.LOG", "BIMODEM.DES"}) {
    WriteHostFile(TempHost(f), "work");
  }
  return door;
}

std::string PreparedDoorFixture::TempHost(const char* name) const {
  // The name is fixed, so the clock must not be changed before Prepared.
  return Host(std::string("BBS/1467ADA5/") + name);
}

void PreparedDoorFixture::ExpectFatal(door::Door& door, void (*step)(door::Door&),
                                      const std::string& message, const std::string& context) {
  EXPECT_EQ(EndsWith([&] { step(door); }), door::kExitFatal) << context;
  // A substring search, so other console output may surround the message.
  EXPECT_NE(console_output->find("ULD ERROR --> " + message + "\x07\n\r"), std::string::npos)
      << context << "\nconsole: " << *console_output;
  EXPECT_FALSE(HostExists(TempHost())) << context;
  console_output->clear();
}

}  // namespace testing_support
