#include "door/comm/caller_console.h"

#include <string>

#include "common/text.h"
#include "door/comm/fossil_port.h"
#include "platform/ascii.h"
#include "platform/signals.h"

namespace door {
namespace {

using platform::kBackspace;
using platform::kCarriageReturn;
using platform::kDelete;
using platform::kLineFeed;
constexpr std::string_view kRubOut = "\b \b";
constexpr std::string_view kCallerLineEnd = "\n\r";

}  // namespace

void WriteCallerText(Door& door, std::string_view text) {
  text = common::Cut(text, 255);
  if (!door.run().LocalMode) FossilSendText(door, text);
  WriteLocalText(door, text);
}

void WriteLocalText(Door& door, std::string_view text) {
  door.console().Write(text);
}

bool ReadCallerKey(Door& door, std::uint8_t& key) {
  key = 0;
  platform::Keyboard* keyboard = door.keyboard();
  if (keyboard && keyboard->KeyPressed()) {
    key = keyboard->ReadKey();
    // The rest of an extended key (its scan code) and whatever came with it is dropped.
    if (key == 0) {
      while (keyboard->KeyPressed()) keyboard->ReadKey();
    }
    return true;
  }
  return FossilReceiveChar(door, key);
}

CallerLine ReadCallerLine(Door& door, std::string_view initial) {
  CallerLine line;
  line.text = initial;
  std::string text(line.text.view());
  const bool local = door.run().LocalMode;
  WriteCallerText(door, text);
  for (;;) {
    if (platform::StopSignalled()) {
      line.text = text;
      line.stopped = true;
      return line;
    }
    if (!local && !FossilCarrier(door)) {
      line.text = CarrierLostText;
      line.carrier_lost = true;
      return line;
    }
    std::uint8_t key = 0;
    if (!ReadCallerKey(door, key)) continue;
    if (key == kBackspace || key == kDelete) {
      if (text.empty()) continue;
      text.pop_back();
      if (!local) FossilSendChar(door, key);
      WriteLocalText(door, kRubOut);
    } else if (key == kCarriageReturn || key == kLineFeed) {
      if (!local) FossilPurgeInput(door);
      WriteCallerText(door, kCallerLineEnd);
      line.text = text;
      return line;
    } else if (key >= 32 && key <= 126) {
      if (text.size() >= kCallerLineLength) continue;
      text += static_cast<char>(key);
      if (!local) FossilSendChar(door, key);
      WriteLocalText(door, std::string_view(text).substr(text.size() - 1));
    }
  }
}

}  // namespace door
