// The process environment as DOS programs see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> GetEnv(std::string_view name);

// True when the locale asks for UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set
// decides, as setlocale would decide it.
bool LocaleIsUtf8();

}  // namespace platform
