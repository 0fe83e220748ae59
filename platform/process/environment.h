// The process environment as DOS programs see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/cp437.h"

namespace platform {

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> GetEnv(std::string_view name);

// How a terminal in the locale of the environment shows code page 437: by the code set of that
// locale (nl_langinfo(CODESET) after setlocale(LC_CTYPE, "")): UTF-8 as Unicode, code page 437
// as it is, anything else (an 8-bit code page, ASCII, a locale that is not installed) as ASCII.
// The program's own locale is left as it was.
TerminalCharset LocaleCharset();

}  // namespace platform
