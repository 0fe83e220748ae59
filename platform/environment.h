// The process environment as DOS programs see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the environment variable `name`, or nothing when it is not set.
std::optional<std::string> GetEnv(std::string_view name);

}  // namespace platform
