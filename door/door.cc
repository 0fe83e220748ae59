#include "door/door.h"

#include <cstdlib>

namespace door {

Door::Door(const common::ConfigBlock& config, std::vector<std::string> args,
           DoorServices services)
    : config_(config),
      args_(std::move(args)),
      services_(services),
      run_(std::make_unique<RunState>()) {}

void Door::Run() {
  PrepareRun();
  ReadCommandLine();
  EndRun("");
}

void Door::Exit(int code) {
  services_.exit(code);
  std::abort();  // an exit service that returns is a programming error
}

}  // namespace door
