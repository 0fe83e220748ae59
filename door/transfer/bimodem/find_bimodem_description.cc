#include "door/transfer/bimodem/find_bimodem_description.h"

#include <array>

#include "common/text.h"
#include "door/transfer/bimodem/bimodem_work_files.h"
#include "door/upload/description.h"
#include "platform/files/files.h"

namespace door {
namespace {

// The part of a stored name after its last backslash or colon.
std::string_view LastComponent(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string FindBimodemDescription(const BimodemWorkFiles& files, std::string_view name) {
  platform::DosFile des;
  if (!des.Open(files.BimodemDesFile, platform::OpenMode::kReadWrite).ok()) return {};
  std::array<char, kDesRecordSize> rec{};
  for (;;) {
    std::uint32_t got = 0;
    if (!des.Read(rec.data(), kDesRecordSize, got).ok() || got < kDesRecordSize) break;
    if ((rec[kDesDirection] & ~0x20) != 'R') continue;
    std::string stored = common::UpperCase(
        common::TrimControl(std::string_view(rec.data() + kDesFileName, kDesFieldSize)));
    if (LastComponent(stored) != name) continue;
    std::string text(common::Cut(
        common::TrimControl(std::string_view(rec.data() + kDesDescription, kDesFieldSize)),
        kDescriptionLength));
    // The text comes from the caller's side: a control character would put extra lines into
    // the file list or escape sequences onto the sysop's screen.
    for (char& c : text) {
      auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 127) c = ' ';
    }
    return text;
  }
  return {};
}

}  // namespace door
