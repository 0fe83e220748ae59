// The installer's one-line field editor: a prompt and an input field on one row of the screen
// model, edited from the keyboard, for a text or a whole number.
//
// Keys inside a field: Enter ends it and keeps the value; Esc (or Ctrl-C, the host's Ctrl-Break)
// abandons it, puts back the value it started with and answers kQuit. Left, Right, Home and End
// move the cursor; Backspace erases the character before the cursor, Del the one under it; Ins
// switches between inserting (the mode at start) and overwriting. Characters 32 to 126 are
// typed into the field; other keys (Up, Down, Tab, function keys, control characters) do
// nothing. No key but Enter and Esc ends a field.
//
// The field shows `width` columns and scrolls sideways to keep the cursor in sight; the rest of
// the field is blanks in the field colour; control characters inside the value are shown as
// their letter (1 as A, 0 as @) in the control colour. The cursor starts after the last
// character and shows while a field is edited; afterwards it is put back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/sound.h"

namespace installer {

// How a field was left.
enum class FieldExit : std::uint8_t {
  kAccepted,  // Enter: the value is the edited one
  kQuit,      // Esc or Ctrl-C: the value is the one the field started with
};

// Behaviours of every field, combined with |.
enum FieldOption : std::uint8_t {
  kFieldPlain = 0,
  // A character typed as the first key of a field replaces the value shown; an editing key
  // (cursor keys, Backspace, Del, Ins) typed first keeps it for editing. After a number was
  // refused the next key counts as a first key again.
  kFieldReplaceOnFirstChar = 0x01,
  // Leading and trailing blanks of a text are removed when the field is left with Enter.
  kFieldTrimBlanks = 0x02,
};

// The colours of every field.
struct FieldColours {
  std::uint8_t prompt = 0x07;
  std::uint8_t field = 0x70;
  std::uint8_t control = 0x70;  // control characters inside the field
};

// The tone of a refused number: 700 Hz for 100 ms.
inline constexpr std::uint16_t kErrorToneHz = 700;
inline constexpr std::uint16_t kErrorToneMs = 100;

class FieldEditor {
 public:
  // Edits on `screen` with keys from `keyboard`; `tone` sounds the error beep. The screen and
  // keyboard are not owned and must outlive the editor.
  FieldEditor(platform::Screen& screen, platform::Keyboard& keyboard, platform::ToneFunction tone);

  // The colours and options of every field from now on.
  void Prepare(const FieldColours& colours, std::uint8_t options);

  // Writes `prompt` at `column`, `row` in the prompt colour and edits `text` in a field that
  // starts right after it, shows `width` columns and takes at most `max_length` characters
  // (a longer starting text is kept as it is, but nothing more can be typed into it).
  // On kQuit `text` is what it was at the call.
  FieldExit EditText(std::string_view prompt, int row, int column, std::size_t max_length,
                     int width, std::string& text);

  // The same for a whole number of at most `width` characters: an optional sign and decimal
  // digits, blanks around it allowed. Enter on a value that is not a whole number or lies
  // outside `low` to `high` (both included) is refused with the error tone and editing goes on.
  // On kQuit `value` is what it was at the call.
  FieldExit EditNumber(std::string_view prompt, int row, int column, int width, std::int32_t low,
                       std::int32_t high, std::int32_t& value);

 private:
  // Edits `text` until Enter finds a value that `accept` takes, or Esc.
  template <typename Accept>
  FieldExit Edit(std::string_view prompt, int row, int column, std::size_t max_length, int width,
                 std::string& text, Accept accept);
  void DrawField(int row, int column, int width, const std::string& text, std::size_t first);

  platform::Screen& screen_;
  platform::Keyboard& keyboard_;
  platform::ToneFunction tone_;
  FieldColours colours_;
  std::uint8_t options_ = kFieldPlain;
};

// Reads `text` as a whole number for a field (kFieldNumber, platform/text/plain_text.h): blanks
// around it, an optional "+" or "-", then one to ten decimal digits whose value fits in 32 bits.
// Nothing else is a number.
bool ParseFieldNumber(std::string_view text, std::int32_t& value);

}  // namespace installer
