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
  return std::string(1, '\0') + static_cast<char>(scan);
}

void AnswerKeyboard::Reset() {
  messages.clear();
  answer_rows.clear();
  answer_lines.clear();
  answers_taken = 0;
  ran_out = false;
  pending_.clear();
  current_.clear();
  in_message_ = false;
}

bool AnswerKeyboard::KeyPressed() {
  if (!in_message_) {
    std::string text = screen_.Text(installer::kMessageColumn, installer::kMessageRow,
                                    static_cast<int>(installer::kMessageWidth));
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) {
      messages.push_back(
          Message{text, screen_.At(installer::kMessageColumn, installer::kMessageRow).attr});
      in_message_ = true;
    }
  }
  return !current_.empty();
}

std::uint8_t AnswerKeyboard::ReadKey() {
  in_message_ = false;
  if (current_.empty()) {
    if (pending_.empty()) {
      ran_out = true;
      return 27;
    }
    current_ = std::move(pending_.front());
    pending_.pop_front();
    ++answers_taken;
    answer_rows.push_back(screen_.cursor_row());
    answer_lines.push_back(screen_.Text(1, screen_.cursor_row(), platform::Screen::kColumns));
  }
  const auto key = static_cast<std::uint8_t>(current_.front());
  current_.erase(0, 1);
  return key;
}

InstallerFixture::InstallerFixture() : installer(MakeServices(screen, keyboard, tones)) {
  drives.Map('C', root.path());
  MakeHostDir(root / "BBS");
  cwd_.emplace(root / "BBS");
}

void InstallerFixture::Start() {
  installer.SetupScreen();
  installer.DrawScreen();
}

}  // namespace testing_support
