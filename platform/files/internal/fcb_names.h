// The 8.3 form in which DOS compares and orders names (no I/O).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/files/files.h"

namespace platform::internal {

// The 11 characters DOS compares names in: 8 of name and 3 of extension, blank-padded and
// upper-cased. In a pattern, "*" fills the rest of its part with "?" and characters past the
// part's length are dropped, as DOS parses them. A name whose parts are too long has no such
// form.
std::optional<std::array<char, 11>> FcbForm(std::string_view text, bool pattern);

// "." and ".." first, as DOS lists them, then the order of the 11-character names.
bool DosOrder(const DirEntry& a, const DirEntry& b);

}  // namespace platform::internal
