// Upload descriptions: the one the transfer program received with the file
// (TransferContract::FindDescription), offered to the caller as the starting text, and the
// question that insists on at least 10 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace door {

class Door;

inline constexpr std::size_t kDescriptionLength = 77;
inline constexpr std::size_t kShortestDescription = 10;

// Asks the caller to describe the arrived file `name`, offering the transfer program's
// description (of the name `sent` the file arrived under, when the door renamed it; empty:
// `name`), until the answer has at least 10 characters. Gives the carrier-lost text when the
// carrier drops.
// Once the door has been told to stop (SIGTERM), before or during the question, it asks no more
// and gives UnattendedDescription.
// Reads: the transfer program's descriptions, AnsiColour, PrivateUploads (the question's
// wording). Sets: nothing.
std::string AskDescription(Door& door, std::string_view name, std::string_view sent = {});

// The description of an arrival taken in without asking anybody (a run that was told to stop,
// or the uploads of an earlier run that died): the transfer program's description when it has
// one (under `sent`, as AskDescription), else the carrier-lost text.
std::string UnattendedDescription(Door& door, std::string_view name, std::string_view sent = {});

}  // namespace door
