// The caller's console: text to the caller echoed on the local screen, text for the local
// screen alone, and the line editor that reads a line from the caller or the sysop's keyboard.
// In local mode the caller is the sysop at the console and nothing goes to the port.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/pstring.h"
#include "door/door.h"

namespace door {

// What ReadCallerLine answers when the caller's carrier drops.
inline constexpr std::string_view CarrierLostText = "Not available, due to carrier lost";

// Longest line the editor lets the caller type (an initial text may be longer).
inline constexpr std::size_t kCallerLineLength = 77;

// Sends `text` (at most 255 characters) to the caller unless in local mode, then writes it to
// the local console with nothing added. The caller always gets a text before the screen.
void WriteCallerText(Door& door, std::string_view text);
// Writes `text` to the local console only.
void WriteLocalText(Door& door, std::string_view text);

// One poll for a key: the local keyboard first (an extended key is reported as 0, its scan
// code and any other waiting keys being dropped), else one FossilReceiveChar. False with
// key = 0 when neither side had one.
bool ReadCallerKey(Door& door, std::uint8_t& key);

struct CallerLine {
  common::PString<255> text;
  bool carrier_lost = false;
  bool stopped = false;  // the door was told to stop (SIGTERM) while the line was open
};

// The line editor. Shows `initial` (at most 255 characters) and lets the caller and the sysop
// edit it: printable keys are added while the line is shorter than 77 characters, Backspace or
// Delete takes the last character away, CR or LF ends the line (the rest of the caller's
// input is purged and "\n\r" is written). Waits as long as it takes; when not in local mode a
// carrier drop ends it with CarrierLostText and carrier_lost set, writing nothing more. A stop
// signalled to the door ends it, in local mode too, with stopped set and the text typed so
// far, writing nothing more.
CallerLine ReadCallerLine(Door& door, std::string_view initial);

}  // namespace door
