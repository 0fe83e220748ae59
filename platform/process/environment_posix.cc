// The process environment.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/environment.h"
#include "platform/text/ascii.h"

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

TerminalCharset LocaleCharset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  std::string code_set = "ANSI_X3.4-1968";
  if (std::setlocale(LC_CTYPE, "") != nullptr) code_set = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  for (char& c : code_set) c = AsciiUpper(c);
  if (code_set == "UTF-8" || code_set == "UTF8") return TerminalCharset::kUtf8;
  if (code_set == "IBM437" || code_set == "CP437") return TerminalCharset::kCp437;
  return TerminalCharset::kAscii;
}

}  // namespace platform
