/*
 * Reduces a sent name to one 8.3 name and derives numbered variants from such a name. SafeDosName
 * upper-cases the last path component, splits it at its last dot, then keeps both parts or filters
 * and cuts them. OtherDosName relies on that form. Neither looks at the disk, so finding a free
 * name is up to the caller.
 */
#include "common/dos_names.h"

#include <array>

#include "common/text.h"

namespace common {
namespace {

constexpr std::size_t kStemWidth = 8;
constexpr std::size_t kExtensionWidth = 3;

constexpr std::array<std::string_view, 12> kDevices = {
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

// Characters DOS takes in a file name besides letters and digits.
bool DosCharacter(char c) {
  // Lower case is refused, so a name must be upper-cased first. The dot is refused too: the stem
  // "A.B" comes out as "AB".
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

std::string Kept(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (DosCharacter(c) && out.size() < width) out += c;
  }
  return out;
}

bool AllDos(std::string_view part) {
  for (char c : part) {
    if (!DosCharacter(c)) return false;
  }
  return true;
}

bool IsDevice(std::string_view stem) {
  for (std::string_view d : kDevices) {
    if (stem == d) return true;
  }
  return false;
}

}  // namespace

std::string SafeDosName(std::string_view sent) {
  const std::size_t cut = sent.find_last_of("/\\:");
  const std::string name =
      common::UpperCase(cut == std::string_view::npos ? sent : sent.substr(cut + 1));
  const std::size_t dot = name.rfind('.');
  std::string_view stem = name;
  std::string_view extension;
  if (dot != std::string::npos) {
    stem = std::string_view(name).substr(0, dot);
    extension = std::string_view(name).substr(dot + 1);
  }
  std::string safe_stem;
  std::string safe_extension;
  // A dot with nothing after it fails here, so "TRAIL." is rebuilt as "TRAIL".
  const bool valid = !stem.empty() && stem.size() <= kStemWidth && AllDos(stem) &&
                     extension.size() <= kExtensionWidth && AllDos(extension) &&
                     (dot == std::string::npos || !extension.empty());
  if (valid) {
    safe_stem = stem;
    safe_extension = extension;
  } else {
    safe_stem = Kept(stem, kStemWidth);
    safe_extension = Kept(extension, kExtensionWidth);
    if (safe_stem.empty()) safe_stem = "UPLOAD";
  }
  // Tested after the filtering, which can itself produce a device name: "C ON" becomes "CON". The
  // longest device name has 6 characters, so the cut loses nothing.
  if (IsDevice(safe_stem)) safe_stem = safe_stem.substr(0, kStemWidth - 1) + "_";
  return safe_extension.empty() ? safe_stem : safe_stem + "." + safe_extension;
}

std::string OtherDosName(std::string_view name, unsigned n) {
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  const std::string tail = "~" + std::to_string(n);
  // The comparison keeps the unsigned subtraction from wrapping on a long tail.
  const std::size_t room = tail.size() < kStemWidth ? kStemWidth - tail.size() : 0;
  return std::string(stem.substr(0, room)) + tail + std::string(extension);
}

}  // namespace common
