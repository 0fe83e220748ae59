// The caller's record EXITINFO.BBS, one of the BBS's drop files (drop_files.h says where it
// lies).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bbs_kinds.h"
#include "common/config_block.h"

namespace door {

class Door;

// EXITINFO.BBS: one record at the start of the file, numbers little-endian. QuickBBS and
// Remote Access put the fields below at the same offsets; Remote Access's record is longer (the
// lengths are the kinds' entries in common/bbs_kinds.h).
inline constexpr std::size_t kExitInfoSizeQuickBbs =
    common::FindBbsKind(static_cast<std::uint8_t>(common::BbsKind::kQuickBbs))->exit_info_size;
inline constexpr std::size_t kExitInfoSizeRemoteAccess =
    common::FindBbsKind(static_cast<std::uint8_t>(common::BbsKind::kRemoteAccess))->exit_info_size;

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
// The record's length and the time limit's sign are the installed kind's (common/bbs_kinds.h); a
// kind without EXITINFO.BBS reads nothing and sets ByteLimit to 0.
// Reads: the installed BbsType and QuickBbsPath; EXITINFO.BBS.
// Sets: LocalMode, CallerName, CallerCity, TimeLimit, UserNumber, ByteLimit; ClearScreenText
// and AnsiColour only for a caller without ANSI.
// Ends the run with "Error on EXITINFO.BBS", or "ULD not installed !!!!" for a BbsType no kind
// has.
void ReadExitInfo(Door& door);

}  // namespace door
