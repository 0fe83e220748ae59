// The files the door shares with its transfer program, as both sides build and read them:
// the window of BIMODEM.CFG that the door changes, the records of the send list BIMODEM.PTH and
// the columns of the transfer log BIMODEM.LOG.
#pragma once

#include <cstddef>

namespace common {

// BimodemConfigRecord: the window of Bimodem's configuration file that the door reads and
// changes, from the start of the file. Text fields are plain characters filled up with blanks.
inline constexpr std::size_t kBimodemConfigSize = 655;
inline constexpr std::size_t kBimodemConfigPathWidth = 80;

enum BimodemConfigOffset : std::size_t {
  kBimodemUploadDir = 121,  // upload directory
  kBimodemLogFile = 201,    // transfer log file
  kBimodemSendList = 281,   // file holding the list of files to send
  kBimodemOptionA = 555,    // option byte, set to "Y"
  kBimodemOptionB = 556,    // option byte, set to "Y"
};

// SendListRecord: 248 bytes; eight option bytes, then three text fields of 80 characters
// without a count byte, filled up with blanks.
inline constexpr std::size_t kSendListRecordSize = 248;
inline constexpr std::size_t kSendListFieldWidth = 80;

enum SendListOffset : std::size_t {
  kSendListOptions = 0,        // "U", "N", "Y", VerifyFiles, "N", "Y", "Y", "Y"
  kSendListVerify = 3,         // the installed VerifyFiles character
  kSendListPath = 8,           // path of the file to send
  kSendListSecond = 88,        // always blanks
  kSendListDescription = 168,  // description shown to the caller
};

// A line of the transfer log, by column counted from 1: the direction ("S" sent, "R"
// received), the rate in characters a second (" 0.0" from its fourth column on: nothing was
// really transferred), the file's DOS path up to the first blank.
inline constexpr std::size_t kTransferLogDirectionColumn = 12;
inline constexpr std::size_t kTransferLogRateColumn = 31;
inline constexpr std::size_t kTransferLogRateWidth = 5;
inline constexpr std::size_t kTransferLogZeroRateColumn = 34;
inline constexpr std::size_t kTransferLogNameColumn = 43;

}  // namespace common
