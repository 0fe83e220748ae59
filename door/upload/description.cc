#include "door/upload/description.h"

#include <array>

#include "common/text.h"
#include "door/comm/caller_console.h"
#include "door/door.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";

// The part of a stored name after its last backslash or colon.
std::string_view LastComponent(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string FindBimodemDescription(Door& door, std::string_view name) {
  platform::DosFile des;
  if (!des.Open(door.run().BimodemDesFile, platform::OpenMode::kReadWrite).ok()) return {};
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

std::string UnattendedDescription(Door& door, std::string_view name, std::string_view sent) {
  std::string text = FindBimodemDescription(door, sent.empty() ? name : sent);
  return text.empty() ? std::string(CarrierLostText) : text;
}

std::string AskDescription(Door& door, std::string_view name, std::string_view sent) {
  // A run told to stop takes its uploads in without a question.
  if (platform::StopSignalled()) return UnattendedDescription(door, name, sent);
  // A caller taken as gone for idling is asked nothing more: carrier lost, as it was.
  if (door.run().CallerIdle) return std::string(CarrierLostText);
  auto colour = [&](std::uint8_t attr) {
    return common::ColourSequence(attr, door.run().AnsiColour);
  };
  std::string text = FindBimodemDescription(door, sent.empty() ? name : sent);
  for (;;) {
    WriteCallerText(door, colour(3) + "Filename : " + std::string(name) + std::string(kLineEnd));
    WriteCallerText(door, colour(3) + "Enter description of '" + colour(14) + std::string(name) +
                              colour(3) + "'");
    if (door.run().PrivateUploads) {
      WriteCallerText(door, colour(15) + " (Begin with '/' to make upload 'Private')" + colour(3) +
                                std::string(kLineEnd));
    } else {
      WriteCallerText(door, kLineEnd);
    }
    WriteCallerText(door, colour(11) + "> " + colour(3));

    CallerLine line = ReadCallerLine(door, text);
    if (line.stopped) {
      WriteCallerText(door, kLineEnd);  // what follows starts on a line of its own
      return UnattendedDescription(door, name, sent);
    }
    text = line.text.str();
    if (line.carrier_lost) return text;
    if (text.size() >= kShortestDescription) break;
    WriteCallerText(door, colour(14) + std::string(kLineEnd) +
                              "Please enter a longer description ........." +
                              std::string(kLineEnd) + std::string(kLineEnd));
  }
  WriteCallerText(door, kLineEnd);
  return text;
}

}  // namespace door
