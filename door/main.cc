// uld: the door that FileDoor starts as an external transfer protocol.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/config_image.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"

namespace {

std::unique_ptr<platform::Console> OpenConsole() {
  if (!platform::StandardHandlesOpen()) return nullptr;
  return platform::OpenStandardConsole();
}

void ExitProgram(int code) {
  std::exit(code);
}

platform::FossilDriver* BindFossil() {
  static const std::unique_ptr<platform::FossilDriver> driver = platform::OpenHostFossilDriver();
  return driver.get();
}

}  // namespace

int main(int argc, char** argv) {
  static const common::ConfigBlock config = door::InstalledConfig();
  door::DoorServices services;
  services.clock = &platform::SystemClock();
  services.open_console = &OpenConsole;
  services.exit = &ExitProgram;
  services.bind_fossil = &BindFossil;
  services.keyboard = &platform::HostKeyboard();
  services.delay = &platform::Delay;
  door::Door door(config, std::vector<std::string>(argv + 1, argv + argc), services);
  door.Run();
}
