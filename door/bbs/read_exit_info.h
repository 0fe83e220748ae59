// The caller's record EXITINFO.BBS, one of the BBS's drop files (drop_files.h says where it
// lies).
#pragma once

#include <cstddef>
#include <cstdint>

namespace door {

class Door;

// EXITINFO.BBS: one record at the start of the file, numbers little-endian. QuickBBS and
// Remote Access put the fields below at the same offsets; Remote Access's record is longer.
inline constexpr std::size_t kExitInfoSizeQuickBbs = 453;
inline constexpr std::size_t kExitInfoSizeRemoteAccess = 476;

enum ExitInfoOffset : std::size_t {
  kExitInfoBaudRate = 0,      // 16 bits; 0 = the caller sits at the console
  kExitInfoName = 241,        // count byte + up to 35 characters
  kExitInfoCity = 277,        // count byte + up to 25 characters
  kExitInfoAttribute = 360,   // bit 3 set = the caller uses ANSI
  kExitInfoTimeLimit = 435,   // 16 bits: signed under QuickBBS, unsigned under Remote Access
  kExitInfoUserNumber = 445,  // 16 bits unsigned
  kExitInfoKilobytes = 451,   // 16 bits unsigned: the byte limit in kilobytes
};

inline constexpr std::uint8_t kExitInfoAnsiBit = 0x08;

// Reads EXITINFO.BBS into the run state: LocalMode, CallerName, CallerCity, AnsiColour and the
// door's ClearScreenText (a lone form feed for a caller without ANSI), UserNumber, TimeLimit
// and ByteLimit. A missing, unreadable or short file ends the run with "Error on EXITINFO.BBS".
// For a BBS type other than QuickBBS and Remote Access nothing is read and ByteLimit is 0.
// Reads: the installed BbsType and QuickBbsPath; EXITINFO.BBS.
// Sets: LocalMode, CallerName, CallerCity, TimeLimit, UserNumber, ByteLimit; ClearScreenText
// and AnsiColour only for a caller without ANSI.
// Ends the run with "Error on EXITINFO.BBS".
void ReadExitInfo(Door& door);

}  // namespace door
