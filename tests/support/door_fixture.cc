#include "tests/support/door_fixture.h"

namespace testing_support {

std::optional<int> EndsWith(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnded& ended) {
    return ended.code;
  }
  return std::nullopt;
}

DoorFixture::DoorFixture() : config(common::ConfigBlock::Factory()) {
  config.SetBbsType(2);
  drives.Map('C', root.path());
  MakeHostDir(root / "BBS");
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

}  // namespace testing_support
