// uldcfg: the sysop's installer. Finds the door's program file, asks the twelve questions on
// the console and writes the answers into the settings block inside the file.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "installer/installer.h"
#include "installer/installer_host.h"
#include "installer/program_patch.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/screen_terminal.h"
#include "platform/console/sound.h"
#include "platform/process/delay.h"

namespace {

constexpr std::uint8_t kStartAttr = 0x07;  // the terminal cannot be asked for its colours

constexpr std::string_view kVersion = "uldcfg " ULD_VERSION;
constexpr std::string_view kHelp =
    "Usage: uldcfg\n"
    "       uldcfg --help | --version\n"
    "\n"
    "The installer of the uld door. It finds the door's program, uld (or ULD.EXE), in the\n"
    "current directory, in its own directory or along PATH, shows the settings stored in it,\n"
    "asks twelve questions on an 80x25 screen and writes the answers into the program. The\n"
    "program is replaced by a patched copy renamed over it, so nodes running the door go on\n"
    "undisturbed. Esc at any question leaves it as it was.\n"
    "\n"
    "The answers are DOS paths (C:\\QUICKBBS\\), checked through the drive map that uld uses:\n"
    "  ULD_DRIVE_<L>   host directory of DOS drive L: (with none set, C: is /)\n"
    "\n"
    "Exit codes: 0 installed; 16 stopped (the reason is shown and written to standard error).\n"
    "\n"
    "See uldcfg(1) and uld(1).";

}  // namespace

int main(int argc, char** argv) {
  if (common::WriteProgramInfo(std::vector<std::string>(argv + 1, argv + argc), kHelp, kVersion)) {
    return 0;
  }
  // A terminal or pipe that goes away must not kill the installer half-way: writes fail instead.
  installer::IgnoreBrokenPipes();
  // Raw mode from the start, so that no key is echoed over the screen; it is put back on every
  // way out.
  platform::Keyboard& keyboard = platform::HostKeyboard();
  installer::GuardTerminalOnSignals();

  static platform::Screen screen(kStartAttr);
  static const std::unique_ptr<platform::ScreenTerminal> mirror =
      platform::OpenStandardScreenMirror();
  screen.SetObserver(mirror.get());
  screen.SetDelayFunction(&platform::Delay);

  installer::InstallerServices services;
  services.screen = &screen;
  services.keyboard = &keyboard;
  services.tone = platform::TerminalTone([](std::uint16_t ms) { screen.Delay(ms); });
  services.exit = [](int code) { std::exit(code); };
  services.leave = [](std::string_view message, bool failed) {
    installer::LeaveInstallerTerminal(mirror.get(), message, failed);
  };
  static installer::Installer uldcfg(services);
  installer::PatchProgram(uldcfg, installer::HostSearchPlaces());
}
