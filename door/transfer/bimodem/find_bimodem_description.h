// Bimodem's description file BIMODEM.DES: the description the caller's side gave with a file it
// sent, which the door offers the caller as the starting text of the upload's description.
#pragma once

#include <string>
#include <string_view>

#include "common/bimodem_files.h"

namespace door {

struct BimodemWorkFiles;

// BIMODEM.DES records: their layout is shared with the transfer program
// (common/bimodem_files.h).
using common::kDesDescription;
using common::kDesDirection;
using common::kDesFieldSize;
using common::kDesFileName;
using common::kDesRecordSize;

// The description that the caller's side gave Bimodem for the arrived file `name`, cut to 77
// characters, with control characters turned into blanks; empty when there is none.
// Reads: BimodemDesFile of `files`. Sets: nothing.
std::string FindBimodemDescription(const BimodemWorkFiles& files, std::string_view name);

}  // namespace door
