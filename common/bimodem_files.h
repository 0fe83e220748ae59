// The files the door shares with its transfer program, as both sides build and read them: their
// names in the run's temporary directory, the window of BIMODEM.CFG that the door changes, the
// records of the send list BIMODEM.PTH, the columns of the transfer log BIMODEM.LOG and the
// records of the description file BIMODEM.DES.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace common {

// The work files in the run's temporary directory, by their names there: the transfer log, the
// send list, the private configuration and the description file.
inline constexpr std::string_view kBimodemLogName = "BIMODEM.LOG";
inline constexpr std::string_view kSendListName = "BIMODEM.PTH";
inline constexpr std::string_view kBimodemConfigName = "BIMODEM.CFG";
inline constexpr std::string_view kBimodemDesName = "BIMODEM.DES";
// All of them, in the order a run removes them. None is ever an upload, and no upload is given
// one of these names.
inline constexpr std::array<std::string_view, 4> kBimodemWorkFiles = {
    kBimodemLogName, kSendListName, kBimodemConfigName, kBimodemDesName};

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

// A record of the description file: 236 bytes, of which the door reads the direction ("R" or
// "r": a file the caller sent), the file's name (possibly with a path) and its description, each
// text field 80 characters filled up with blanks.
inline constexpr std::size_t kDesRecordSize = 236;
inline constexpr std::size_t kDesFieldSize = 80;

enum DesRecordOffset : std::size_t {
  kDesDirection = 8,
  kDesFileName = 9,
  kDesDescription = 89,
};

}  // namespace common
