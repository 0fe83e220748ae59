// uldcfg: the sysop's installer. Finds the door's program file, asks the twelve questions on
// the console and writes the answers into the settings block inside the file.
#include <cstdlib>
#include <memory>

#include "installer/installer.h"
#include "installer/program_patch.h"
#include "platform/installer_host.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/screen_terminal.h"
#include "platform/sound.h"

namespace {

constexpr std::uint8_t kStartAttr = 0x07;  // the terminal cannot be asked for its colours

}  // namespace

int main() {
  // Raw mode from the start, so that no key is echoed over the screen; it is put back on every
  // way out.
  platform::Keyboard& keyboard = platform::HostKeyboard();
  platform::GuardTerminalOnSignals();

  static platform::Screen screen(kStartAttr);
  static const std::unique_ptr<platform::ScreenTerminal> mirror =
      platform::OpenStandardScreenMirror();
  screen.SetObserver(mirror.get());

  installer::InstallerServices services;
  services.screen = &screen;
  services.keyboard = &keyboard;
  services.tone = platform::TerminalTone([](std::uint16_t ms) { screen.Delay(ms); });
  services.exit = [](int code) { std::exit(code); };
  services.leave = [](std::string_view message) {
    platform::LeaveInstallerTerminal(mirror.get(), message);
  };
  static installer::Installer uldcfg(services);
  installer::PatchProgram(uldcfg, installer::HostSearchPlaces());
}
