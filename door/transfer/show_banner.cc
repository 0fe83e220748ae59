/*
 * Writes the banner through WriteCallerText as a cleared screen, a top rule, two shaded lines, a
 * bottom rule and an empty line. Every box line is 78 columns wide, and colour sequences come on
 * top of that because they take no room on the screen.
 */
#include "door/transfer/show_banner.h"

#include <string>
#include <string_view>

#include "common/text.h"
#include "door/comm/caller_console.h"
#include "door/door.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";
// The banner's own text, exactly 58 characters between its shadings.
constexpr std::string_view kBannerText =
    "  Uploads and downloads at once - thank you for calling!  ";
// Border, shading, text, shading and border give 1 + 9 + 58 + 9 + 1 = 78, matching the 76 rule
// characters and two corners.
static_assert(kBannerText.size() == 58);

std::string Shading(bool reverse) {
  std::string s = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  if (reverse) s = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0";
  return s;
}

}  // namespace

void ShowBanner(Door& door) {
  auto colour = [&](std::uint8_t attr) {
    return common::ColourSequence(attr, door.run().AnsiColour);
  };
  const std::string line_end(kLineEnd);
  WriteCallerText(door, door.run().ClearScreenText);
  WriteCallerText(door, colour(3) + "\xD5" + std::string(76, '\xCD') + "\xB8" + line_end);
  // This text is also 58 characters, but only while ULD_VERSION has four; another length would
  // push the right border out of line.
  WriteCallerText(door, colour(3) + "\xB3" + Shading(false) + " ULD  V " ULD_VERSION "  " +
                            " FileDoor <tm> to BiModem <tm> Interface    " + Shading(true) +
                            "\xB3" + line_end);
  std::string text_line = "\xB3";  // keeps colour 3 from the line before
  text_line += Shading(false) + colour(11) + std::string(kBannerText) + colour(3) + Shading(true) +
               "\xB3" + line_end;
  WriteCallerText(door, text_line);
  WriteCallerText(door,
                  colour(3) + "\xD4" + std::string(76, '\xCD') + "\xBE" + line_end + line_end);
}

}  // namespace door
