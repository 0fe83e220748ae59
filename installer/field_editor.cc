/*
 * Runs an input field as a loop that draws a working copy of the value, reads one key and applies
 * it. Text and number fields share this loop and differ only in the callable that judges the value
 * on Enter: one takes whatever was typed, the other parses it and checks the range. The caller's
 * variable is written after the loop has ended, never key by key. Colours and options stay in
 * force from one field to the next until they are set again.
 */
#include "installer/field_editor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/plain_text.h"

namespace installer {
namespace {

bool Typeable(std::uint8_t key) {
  return key >= 32 && key <= 126;
}

}  // namespace

bool ParseFieldNumber(std::string_view text, std::int32_t& value) {
  return platform::ParseNumber(text, platform::kFieldNumber, value);
}

FieldEditor::FieldEditor(platform::Screen& screen, platform::Keyboard& keyboard,
                         platform::ToneFunction tone)
    : screen_(screen), keyboard_(keyboard), tone_(std::move(tone)) {}

void FieldEditor::Prepare(const FieldColours& colours, std::uint8_t options) {
  colours_ = colours;
  options_ = options;
}

FieldExit FieldEditor::EditText(std::string_view prompt, int row, int column,
                                std::size_t max_length, int width, std::string& text) {
  return Edit(prompt, row, column, max_length, width, text, [this](std::string& value) {
    // Trims the loop's working copy in place, so the closing redraw shows the trimmed text too.
    if ((options_ & kFieldTrimBlanks) != 0) value = std::string(platform::TrimBlanks(value));
    return true;
  });
}

FieldExit FieldEditor::EditNumber(std::string_view prompt, int row, int column, int width,
                                  std::int32_t low, std::int32_t high, std::int32_t& value) {
  // The starting number is shown even when it lies outside the range; Enter on it is then refused
  // like a typed one.
  std::string text = std::to_string(value);
  std::int32_t edited = value;
  const FieldExit result =
      Edit(prompt, row, column, static_cast<std::size_t>(std::max(width, 1)), width, text,
           [&](std::string& typed) {
             std::int32_t number = 0;
             // The range is tested only after a successful parse, and edited changes only when
             // both pass. With -1 to 8, "9" parses but is refused.
             if (!ParseFieldNumber(typed, number) || number < low || number > high) return false;
             edited = number;
             return true;
           });
  if (result == FieldExit::kAccepted) value = edited;
  return result;
}

template <typename Accept>
FieldExit FieldEditor::Edit(std::string_view prompt, int row, int column, std::size_t max_length,
                            int width, std::string& text, Accept accept) {
  const std::string original = text;
  const platform::CursorState saved_cursor = screen_.SaveCursor();
  const int field_column = column + static_cast<int>(prompt.size());
  // At least one column is needed: with none, the scrolling below would put first beyond the
  // cursor and shown - first would wrap.
  width = std::max(width, 1);
  max_length = std::max<std::size_t>(max_length, 1);

  screen_.WriteAt(column, row, prompt, colours_.prompt);
  std::string value = text;
  std::size_t pos = value.size();  // 0 .. value.size(): the cursor stands before value[pos]
  std::size_t first = 0;           // the first character in sight
  bool insert = true;
  bool first_key = true;
  FieldExit result = FieldExit::kAccepted;

  for (;;) {
    // A full field keeps its cursor on the last character rather than past the field's end.
    std::size_t shown = pos;
    // Only the drawn position moves back; pos stays at the end, so Backspace in a full
    // one-character field still erases that character.
    if (shown == value.size() && shown >= max_length && shown > 0) --shown;
    if (shown < first) first = shown;
    const auto columns = static_cast<std::size_t>(width);
    // Puts the cursor in the last column: 8 characters in 5 columns with the cursor at 8 give
    // first = 4.
    if (shown >= first + columns) first = shown - columns + 1;
    DrawField(row, field_column, width, value, first);
    screen_.MoveCursor(field_column + static_cast<int>(shown - first), row);
    screen_.ShowCursor();

    const std::uint8_t key = keyboard_.ReadKey();
    if (key == platform::kCarriageReturn) {
      // A callable that refuses must not shorten the value, because pos is not adjusted before the
      // next pass.
      if (accept(value)) break;
      if (tone_) tone_(kErrorToneHz, kErrorToneMs);
      // The continue skips the reset at the loop's end, so this flag survives until the next key.
      first_key = true;
      continue;
    }
    if (key == platform::kEscape || key == platform::kCtrlC) {
      value = original;
      result = FieldExit::kQuit;
      break;
    }
    if (key == platform::kKeyExtended) {
      // The second read must happen even for keys that do nothing, or their scan code would be
      // taken as a key of its own.
      switch (keyboard_.ReadKey()) {
        case platform::kScanLeft:
          if (pos > 0) --pos;
          break;
        case platform::kScanRight:
          if (pos < value.size()) ++pos;
          break;
        case platform::kScanHome:
          pos = 0;
          break;
        case platform::kScanEnd:
          pos = value.size();
          break;
        case platform::kScanDelete:
          if (pos < value.size()) value.erase(pos, 1);
          break;
        case platform::kScanInsert:
          insert = !insert;
          break;
        default:
          break;
      }
    } else if (key == platform::kBackspace) {
      if (pos > 0) value.erase(--pos, 1);
    } else if (Typeable(key)) {
      if (first_key && (options_ & kFieldReplaceOnFirstChar) != 0) {
        value.clear();
        pos = 0;
        first = 0;
      }
      const char c = static_cast<char>(key);
      // Overwriting does not lengthen the value, so it works in a full field; at the end it turns
      // into an insert bound by the maximum.
      if (!insert && pos < value.size()) {
        value[pos++] = c;
      } else if (value.size() < max_length) {
        value.insert(pos++, 1, c);
      }
    }
    first_key = false;
  }

  text = value;
  DrawField(row, field_column, width, value, 0);
  screen_.RestoreCursor(saved_cursor);
  return result;
}

void FieldEditor::DrawField(int row, int column, int width, const std::string& text,
                            std::size_t first) {
  // Runs of one colour go out as one write, so the terminal gets few updates per key.
  std::string run;
  std::uint8_t run_attr = colours_.field;
  int run_column = column;
  for (int i = 0; i < width; ++i) {
    const std::size_t index = first + static_cast<std::size_t>(i);
    std::uint8_t ch = ' ';
    std::uint8_t attr = colours_.field;
    if (index < text.size()) {
      ch = static_cast<std::uint8_t>(text[index]);
      // The unsigned type keeps bytes above 127 out of this branch. Byte 26 becomes 90, a Z.
      if (ch < 32) {
        ch = static_cast<std::uint8_t>(ch + 64);
        attr = colours_.control;
      }
    }
    if (attr != run_attr && !run.empty()) {
      screen_.WriteAt(run_column, row, run, run_attr);
      run.clear();
    }
    if (run.empty()) {
      run_attr = attr;
      run_column = column + i;
    }
    run += static_cast<char>(ch);
  }
  if (!run.empty()) screen_.WriteAt(run_column, row, run, run_attr);
}

}  // namespace installer
