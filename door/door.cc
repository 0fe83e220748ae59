#include "door/door.h"

#include <cstdlib>

#include "door/comm/fossil_port.h"

namespace door {

Door::Door(const common::ConfigBlock& config, std::vector<std::string> args, DoorServices services)
    : config_(config),
      args_(std::move(args)),
      services_(services),
      run_(std::make_unique<RunState>()) {}

void Door::Run() {
  PrepareRun();
  ReadCommandLine();
  // Steps 4 to 9 (control file, Bimodem's configuration, drop files, send list, the transfer)
  // come in here.
  StartFossilPort(*this);
  EndRun("");
}

void Door::Pause(std::uint16_t milliseconds) {
  if (services_.delay) services_.delay(milliseconds);
}

void Door::Exit(int code) {
  services_.exit(code);
  std::abort();  // an exit service that returns is a programming error
}

}  // namespace door
