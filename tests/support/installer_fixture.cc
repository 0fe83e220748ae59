/*
 * Wires an installer to the fixture's own screen, keyboard and tone list, and gives it a C: drive
 * whose BBS directory is current before a test calls Start.
 */
#include "tests/support/installer_fixture.h"

#include "installer/installer.h"

namespace testing_support {
namespace {

installer::InstallerServices MakeServices(platform::Screen& screen, platform::Keyboard& keyboard,
                                          std::vector<Tone>& tones) {
  installer::InstallerServices services;
  services.screen = &screen;
  services.keyboard = &keyboard;
  services.tone = [&tones](std::uint16_t hertz, std::uint16_t ms) {
    tones.push_back(Tone{hertz, ms});
  };
  services.exit = &ThrowingExit;
  return services;
}

}  // namespace

std::string ExtendedKey(std::uint8_t scan) {
  // The zero byte is built by count because a string made from a literal would end at it.
  return std::string(1, '\0') + static_cast<char>(scan);
}

InstallerFixture::InstallerFixture() : installer(MakeServices(screen, keyboard, tones)) {
  drives.Map('C', root.path());
  MakeHostDir(root / "BBS");
  // The directory must exist before it can be entered.
  cwd_.emplace(root / "BBS");
}

void InstallerFixture::Start() {
  installer.SetupScreen();
  installer.DrawScreen();
}

}  // namespace testing_support
