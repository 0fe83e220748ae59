// uld: the door that FileDoor starts as an external transfer protocol.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "door/config_image.h"
#include "door/door.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen_terminal.h"
#include "platform/line/fossil.h"
#include "platform/memory/ems.h"
#include "platform/memory/heap.h"
#include "platform/process/child_program.h"
#include "platform/process/clock.h"
#include "platform/process/delay.h"
#include "platform/process/signals.h"

namespace {

constexpr std::string_view kVersion = "uld " ULD_VERSION;
constexpr std::string_view kHelp =
    "Usage: uld <com port> <baud rate> @<request list>\n"
    "       uld --help | --version\n"
    "\n"
    "The FileDoor to Bimodem door for QuickBBS and Remote Access. FileDoor starts it as an\n"
    "external protocol with the caller's port (1 = COM1), the rate and \"@\" with its list of\n"
    "requested files. The door runs Bimodem on the caller's line, writes the DSZ-style log that\n"
    "DSZLOG names and takes in the caller's uploads. Install it with uldcfg first.\n"
    "\n"
    "Environment:\n"
    "  ULD_DRIVE_<L>   host directory of DOS drive L: (with none set, C: is /)\n"
    "  ULD_FOSSIL_<n>  FOSSIL port n (0 = COM1): a serial device or pty (default /dev/ttyS<n>),\n"
    "                  fd:N for a connection inherited as descriptor N, telnet:fd:N for the same\n"
    "                  speaking telnet\n"
    "  DSZLOG          the DSZ-style log for FileDoor (a DOS path, or a host path beginning /)\n"
    "  ULD_IDLE_SECONDS  seconds a caller may leave a prompt idle before it counts as carrier\n"
    "                  lost (default 300; 0 = no limit); never past the caller's time left\n"
    "  COMSPEC, SHELL  the sysop's shell in local mode (COMSPEC first)\n"
    "  ULD_EMS_KB      expanded memory for swapping, in KB (none when unset)\n"
    "\n"
    "Exit codes: 0 normal end; 16 fatal error (the reason is in SYSTEM.LOG or ULD.LOG);\n"
    "36 standard input or output not open; 1 the door could not come back after swapping.\n"
    "\n"
    "See uld(1) and uldcfg(1).";

std::unique_ptr<platform::Console> OpenConsole() {
  if (!platform::StandardHandlesOpen()) return nullptr;
  return platform::OpenStandardConsole();
}

// The mirror of the status bars and the local-mode screen on the terminal, when there is one.
platform::ScreenTerminal* g_mirror = nullptr;

// The terminal is given back by the keyboard's own exit handler; signals end the run through
// EndRun, so this is the way out for them too. The cursor goes below what the mirror drew.
void ExitProgram(int code) {
  if (g_mirror != nullptr) g_mirror->Leave({});
  std::exit(code);
}

platform::FossilDriver* BindFossil() {
  static const std::unique_ptr<platform::FossilDriver> driver = platform::OpenHostFossilDriver();
  return driver.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (common::WriteProgramInfo(std::vector<std::string>(argv + 1, argv + argc), kHelp, kVersion)) {
    return 0;
  }
  // Before anything is written: a console pipe whose reader has gone must not end the door,
  // and a hang-up or a stop leads to the run's normal end.
  // First of all: no descriptor the door opens may take a number meant for the BBS's connection.
  platform::ReserveInheritedPortHandles();
  platform::InstallDoorSignals();
  platform::KeepFreedHeap();
  static const common::ConfigBlock config = door::InstalledConfig();
  static const std::unique_ptr<platform::VectorTable> vectors = platform::OpenHostVectorTable();

  platform::ChildOptions child_options;
  // Bimodem drives the caller's line itself: an inherited connection must reach it.
  child_options.inherited_handles = platform::InheritedPortHandles();
  // The child gets the terminal in its normal mode, the door takes raw mode back afterwards.
  child_options.before_start = &platform::RestoreTerminal;
  child_options.after_return = &platform::ResumeRawMode;
  static platform::HostChildStarter children(std::move(child_options));

  door::DoorServices services;
  services.clock = &platform::SystemClock();
  services.open_console = &OpenConsole;
  services.exit = &ExitProgram;
  services.bind_fossil = &BindFossil;
  services.fossil_port_problem = &platform::FossilPortProblem;
  services.keyboard = &platform::HostKeyboard();
  services.delay = &platform::Delay;
  services.vectors = vectors.get();
  services.children = &children;
  door::Door door(config, std::vector<std::string>(argv + 1, argv + argc), services);

  // Status bars and the local-mode screen are drawn on the terminal too, when there is one.
  static const std::unique_ptr<platform::ScreenTerminal> mirror =
      platform::OpenStandardScreenMirror();
  if (mirror) door.screen().SetObserver(mirror.get());
  g_mirror = mirror.get();
  door.Run();
}
