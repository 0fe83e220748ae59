// The process environment.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> GetEnv(std::string_view name) {
  // A name with "=" or NUL in it can never be set; getenv would match a prefix of it.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = GetEnv(name).value_or("");
    if (value.empty()) continue;
    for (char& c : value) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace platform
