/*
 * Settles the text stored for an upload, with or without the caller. AskDescription offers the
 * transfer program's description, then loops: each answer that is too short becomes the starting
 * text of the next question. A stop signal hands over to UnattendedDescription, while an idle
 * caller or a lost carrier ends the question directly.
 */
#include "door/upload/description.h"

#include "common/text.h"
#include "door/comm/caller_console.h"
#include "door/door.h"
#include "platform/process/signals.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";

}  // namespace

std::string UnattendedDescription(Door& door, std::string_view name, std::string_view sent) {
  // The program knows the file only by the name it arrived under, so a renamed upload is looked up
  // by `sent`.
  std::string text = door.transfer().FindDescription(door, sent.empty() ? name : sent);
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
  std::string text = door.transfer().FindDescription(door, sent.empty() ? name : sent);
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
    // Whatever was typed so far is dropped in favour of the unattended text.
    if (line.stopped) {
      WriteCallerText(door, kLineEnd);  // what follows starts on a line of its own
      return UnattendedDescription(door, name, sent);
    }
    text = line.text.str();
    // Comes before the length check, since a repeated question would reach nobody.
    if (line.carrier_lost) return text;
    // Nine characters ask again with those nine offered, so one more is enough.
    if (text.size() >= kShortestDescription) break;
    WriteCallerText(door, colour(14) + std::string(kLineEnd) +
                              "Please enter a longer description ........." +
                              std::string(kLineEnd) + std::string(kLineEnd));
  }
  WriteCallerText(door, kLineEnd);
  return text;
}

}  // namespace door
