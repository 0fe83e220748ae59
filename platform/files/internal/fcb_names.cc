// The 8.3 form of names: how DOS parses a pattern, matches a name against it and orders a
// directory's listing.
#include "platform/files/internal/fcb_names.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/text/ascii.h"

namespace platform {
namespace internal {

std::optional<std::array<char, 11>> FcbForm(std::string_view text, bool pattern) {
  std::array<char, 11> out;
  out.fill(' ');
  std::string_view base = text;
  std::string_view ext;
  // Split at the first dot, "." would become eleven blanks and ".." would keep a lone dot as its
  // extension, so both stay whole in the name part.
  if (text != "." && text != "..") {
    std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
      base = text.substr(0, dot);
      ext = text.substr(dot + 1);
    }
  }
  if (!pattern && (base.size() > 8 || ext.size() > 3)) return std::nullopt;
  auto fill = [&](std::string_view part, std::size_t offset, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[offset + j] = '?';
        return;
      }
      out[offset + i] = AsciiUpper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool DosOrder(const DirEntry& a, const DirEntry& b) {
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  auto fa = FcbForm(a.name, false);
  auto fb = FcbForm(b.name, false);
  // A padding blank sorts below "-", so "A.TXT" comes before "A-B.TXT", though the raw names
  // compare the other way round. Names with one form, such as "a.txt" and "A.TXT", fall to the
  // byte order below.
  if (fa && fb && *fa != *fb) return *fa < *fb;
  return a.name < b.name;
}

}  // namespace internal

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  std::optional<std::array<char, 11>> p = internal::FcbForm(pattern, true);
  std::optional<std::array<char, 11>> n = internal::FcbForm(name, false);
  if (!p || !n) return false;
  for (std::size_t i = 0; i < p->size(); ++i) {
    // A "?" also matches a padding blank, so "A?.TXT" matches "A.TXT". "*" alone leaves the
    // extension blank and does not match "A.TXT".
    if ((*p)[i] != '?' && (*p)[i] != (*n)[i]) return false;
  }
  return true;
}

}  // namespace platform
