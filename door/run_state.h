// RunState: the state that the door's steps share for one run. Texts are length-prefixed
// strings cut at their width; at program start every text is empty (but ClearScreenText), every
// number 0 and every flag false. Plain data only, so the record can live in any memory the door
// chooses. The paths of the transfer program's work files are its contract's run data
// (door/transfer/transfer_contract.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/pstring.h"
#include "platform/registers.h"

namespace door {

using common::PString;

inline constexpr std::size_t kMaxListEntries = 100;
inline constexpr std::size_t kTextBufferSize = 4096;
inline constexpr std::size_t kUpdateRecordSize = 325;

// The text that clears the caller's screen: reset, white on black, clear; a lone form feed for
// a caller without ANSI.
inline constexpr std::string_view kAnsiClearScreen = "\x1b[0m\x1b[37m\x1b[40m\x1b[2J";

struct RunState {
  std::uint8_t StartAttr = 0;  // text attribute under the cursor at start
  // FileDoor's update record for the uploads of this run, appended to FileDoorUpdFile.
  std::array<std::uint8_t, kUpdateRecordSize> UpdateRecord{};
  PString<79> RequestListFile;  // FileDoor's list of requested files
  PString<79> DszLogFile;       // value of DSZLOG
  PString<79> StartDir;         // drive and directory current at start
  PString<79> UploadDir;        // the real upload directory, upper case, ending in "\"
  PString<79> TempDir;          // this run's temporary directory, no trailing backslash
  PString<79> UploadLogFile;    // FileDoor's upload log; empty = none
  PString<3> FilesCountMark;    // "[0]" or empty
  PString<10> ComPortText;      // switch 1, upper case
  PString<10> BaudRateText;     // switch 2, upper case
  PString<25> CallerCity;
  PString<35> CallerName;
  std::uint16_t UserNumber = 0;
  std::uint16_t TimeLeft = 0;              // minutes left
  std::uint16_t BaudRate = 0;              // switch 2 as a number, low 16 bits
  std::uint32_t DszBaudRate = 0;           // switch 2 in 32 bits, for the DSZ-style log
  std::int16_t ComPort = 0;                // switch 1 as a number
  std::uint8_t UnwantedFileCount = 0;      // entries used in UnwantedFiles, 0..100
  std::uint8_t ArchiveExtensionCount = 0;  // entries used in ArchiveExtensions, 0..100
  std::uint8_t SendFileCount = 0;          // requested files (wraps at 256)
  std::uint16_t NoArchiveCredit = 0;       // percent credit for an upload that is not an archive
  std::uint32_t StartTime = 0;             // packed DOS date (high 16 bits) and time (low 16 bits)
  std::int32_t TimeLimit = 0;              // shown after "Time:" on the full status line
  std::uint32_t SendByteCount = 0;         // bytes of the requested files
  std::uint32_t ByteLimit = 0;             // byte limit handed to Bimodem
  bool LocalMode = false;                  // the caller sits at the console
  bool CallerIdle = false;     // the caller left the line idle too long: taken as carrier lost
  std::int64_t StartedMs = 0;  // the host's monotonic clock at the run's start, in milliseconds
  bool PrivateUploads = false;
  bool TouchUploads = false;
  bool AnsiColour = false;            // colour sequences are sent
  std::uint8_t FossilPortNumber = 0;  // the port of every FOSSIL request (0 = first serial port)
  PString<18> ClearScreenText = kAnsiClearScreen;  // sent to clear the caller's screen
  // Work on the uploads that a later run must finish from the journal: credit counted that has
  // not reached FileDoor's update file, a line that did not reach its file.
  bool UploadsUnfinished = false;
  // The register record of every FOSSIL request; each request leaves the driver's answer in it
  // and the fields it does not set as the request before left them.
  platform::Registers FossilRegisters;
  std::array<PString<12>, kMaxListEntries> UnwantedFiles;     // used 1..count, stored from 0
  std::array<PString<3>, kMaxListEntries> ArchiveExtensions;  // used 1..count, stored from 0
  std::array<std::uint8_t, kTextBufferSize> TextBuffer{};     // line reading of text files
};

static_assert(std::is_trivially_copyable_v<RunState>);

}  // namespace door
