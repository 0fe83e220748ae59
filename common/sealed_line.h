// Lines that carry their own check sum, as the run journal and the staging manifest write them:
// "TEXT *XXXXXXXX" with the CRC-32 of TEXT in eight upper-case hexadecimal digits, so that a line
// a crash cut short (or anything else changed) is known and not believed. Their fields are
// escaped so that each is one word of the line, whatever bytes it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// `text` with its check sum.
std::string SealedLine(std::string_view text);
// The text of a sealed line; nothing when its check sum is missing or does not match.
std::optional<std::string_view> OpenSealedLine(std::string_view line);

// One field as one word: blanks, control characters, '%' and bytes above 126 as %XX.
std::string EscapeField(std::string_view text);
// The bytes of an escaped field; nothing when it is not one EscapeField writes.
std::optional<std::string> UnescapeField(std::string_view text);

}  // namespace common
