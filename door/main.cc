// uld: the door that FileDoor starts as an external transfer protocol.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/config_image.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

std::unique_ptr<platform::Console> OpenConsole() {
  if (!platform::StandardHandlesOpen()) return nullptr;
  return platform::OpenStandardConsole();
}

void ExitProgram(int code) { std::exit(code); }

}  // namespace

int main(int argc, char** argv) {
  static const common::ConfigBlock config = door::InstalledConfig();
  door::DoorServices services;
  services.clock = &platform::SystemClock();
  services.open_console = &OpenConsole;
  services.exit = &ExitProgram;
  door::Door door(config, std::vector<std::string>(argv + 1, argv + argc), services);
  door.Run();
}
