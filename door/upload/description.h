// Upload descriptions: the one Bimodem received with the file, offered to the caller as the
// starting text, and the question that insists on at least 10 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace door {

class Door;

// BIMODEM.DES records.
inline constexpr std::size_t kDesRecordSize = 236;
enum DesRecordOffset : std::size_t {
  kDesDirection = 8,     // "R" or "r": a file the caller sent
  kDesFileName = 9,      // 80 characters, blank-padded, possibly with a path
  kDesDescription = 89,  // 80 characters, blank-padded
};
inline constexpr std::size_t kDesFieldSize = 80;
inline constexpr std::size_t kDescriptionLength = 77;
inline constexpr std::size_t kShortestDescription = 10;

// The description that the caller's side gave Bimodem for the arrived file `name`, cut to 77
// characters, with control characters turned into blanks; empty when there is none.
// Reads: BimodemDesFile. Sets: nothing.
std::string FindBimodemDescription(Door& door, std::string_view name);

// Asks the caller to describe the arrived file `name`, offering Bimodem's description (of the
// name `sent` the file arrived under, when the door renamed it; empty: `name`), until the answer
// has at least 10 characters. Gives the carrier-lost text when the carrier drops.
// Once the door has been told to stop (SIGTERM), before or during the question, it asks no more
// and gives UnattendedDescription.
// Reads: BimodemDesFile, AnsiColour, PrivateUploads (the question's wording). Sets: nothing.
std::string AskDescription(Door& door, std::string_view name, std::string_view sent = {});

// The description of an arrival taken in without asking anybody (a run that was told to stop,
// or the uploads of an earlier run that died): Bimodem's description when it has one (under
// `sent`, as AskDescription), else the carrier-lost text.
std::string UnattendedDescription(Door& door, std::string_view name, std::string_view sent = {});

}  // namespace door
