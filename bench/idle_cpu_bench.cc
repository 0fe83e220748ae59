// How much CPU the line editor uses while it waits for a caller who types nothing: the door's
// editor waits on a socket pair for 10 seconds (the caller then hangs up) and the CPU seconds
// of the process during the wait are printed. Goal: under 0.05 s.
//
//   build/bin/idle_cpu_bench [seconds] [--keyboard]
//
// --keyboard waits on the host keyboard (standard input) as well, as the door does; without it
// the keyboard is a fake that never has a key.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "door/comm/caller_console.h"
#include "door/comm/fossil_port.h"
#include "door/comm/start_fossil_port.h"
#include "door/prepare_run.h"
#include "platform/console/keyboard.h"
#include "platform/process/delay.h"
#include "tests/support/caller_fixture.h"
#include "tests/support/endpoints.h"

namespace {

struct Bench : testing_support::CallerFixture {
  std::unique_ptr<door::Door> MakeDoorWithKeyboard(platform::Keyboard* host_keyboard) {
    if (host_keyboard == nullptr) return RemoteDoor();
    // The same remote door, reading the host keyboard.
    door::DoorServices services;
    services.clock = &clock;
    auto output = console_output;
    services.open_console = [output] {
      return std::make_unique<testing_support::FakeConsole>(output);
    };
    services.exit = &testing_support::ThrowingExit;
    services.bind_fossil = [this] { return static_cast<platform::FossilDriver*>(&fossil); };
    services.keyboard = host_keyboard;
    auto door = std::make_unique<door::Door>(config, std::vector<std::string>{}, services);
    PrepareRun(*door);
    door->run().LocalMode = false;
    door->run().BaudRate = 2400;
    return door;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  bool host_keyboard = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keyboard") == 0) {
      host_keyboard = true;
    } else {
      seconds = std::atoi(argv[i]);
    }
  }

  Bench bench;
  testing_support::SocketPairLine line;
  testing_support::ScopedEnv endpoint("ULD_FOSSIL_0", line.endpoint());
  bench.UseHostDriver();
  auto door = bench.MakeDoorWithKeyboard(host_keyboard ? &platform::HostKeyboard() : nullptr);
  door::StartFossilPort(*door);
  bench.fossil.calls.clear();

  std::thread caller([&] {
    for (int second = 0; second < seconds; ++second) platform::Delay(1000);
    line.HangUp();
  });
  const double cpu_before = testing_support::ProcessCpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  door::CallerLine result = door::ReadCallerLine(*door, "");
  const double cpu = testing_support::ProcessCpuSeconds() - cpu_before;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
  caller.join();
  if (host_keyboard) platform::RestoreTerminal();

  std::printf("idle line editor: %.2f s waiting (%s), %.3f s CPU, %d status calls, result \"%s\"\n",
              wall.count(), host_keyboard ? "socket pair and keyboard" : "socket pair", cpu,
              bench.fossil.Count(platform::kFossilGetStatus), result.text.str().c_str());
  std::printf("goal: under 0.050 s CPU for 10 s: %s\n",
              cpu < 0.05 * seconds / 10 ? "met" : "MISSED");
  return 0;
}
