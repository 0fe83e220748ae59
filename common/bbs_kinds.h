// The BBS kinds ULD runs under (the installed BbsType), one entry each: everything the door and
// the installer do differently for a kind is read from its entry. Adding a kind is one entry
// here and, for a drop file no kind had before, its reader in door/bbs/. No I/O.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace common {

// Where a kind keeps one of its files.
enum class BbsPlace : std::uint8_t {
  kMasterDirectory,   // the installed QuickBbsPath, which the installer asks for
  kCurrentDirectory,  // the door's current directory, where the BBS starts it
};

// The drop files a kind writes for the door, as bits of BbsKindEntry::drop_files.
enum DropFileBits : std::uint8_t {
  kDropExitInfo = 1,  // EXITINFO.BBS: the caller's record
  kDropDorInfo = 2,   // DORINFO1.DEF: the minutes left
};

struct BbsKindEntry {
  std::uint8_t type;      // its BbsType
  std::string_view name;  // as the installer lists it
  std::uint8_t drop_files;
  BbsPlace drop_file_place;
  std::uint16_t exit_info_size;  // EXITINFO.BBS's record length
  bool signed_time_limit;        // EXITINFO.BBS's time limit read as a signed number
  // The activity log: its name and place. One in the master directory is kept only when a
  // master directory is installed.
  std::string_view activity_log;
  BbsPlace activity_log_place;
  BbsPlace private_list;  // PFILES.BBS, where uploads described as private are listed
};

inline constexpr BbsKindEntry kBbsKinds[] = {
    {1, "QuickBBS <tm>", kDropExitInfo | kDropDorInfo, BbsPlace::kMasterDirectory, 453, true,
     "SYSTEM.LOG", BbsPlace::kMasterDirectory, BbsPlace::kMasterDirectory},
    {2, "Remote Access <tm>", kDropExitInfo | kDropDorInfo, BbsPlace::kCurrentDirectory, 476, false,
     "ULD.LOG", BbsPlace::kCurrentDirectory, BbsPlace::kCurrentDirectory},
};

// The entry of BbsType `type`; null for a type no kind has (0 is the uninstalled door's).
constexpr const BbsKindEntry* FindBbsKind(std::uint8_t type) {
  for (const BbsKindEntry& kind : kBbsKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// True when the kind keeps a file in the master directory, so that one must be installed.
constexpr bool UsesMasterDirectory(const BbsKindEntry& kind) {
  return kind.drop_file_place == BbsPlace::kMasterDirectory ||
         kind.activity_log_place == BbsPlace::kMasterDirectory ||
         kind.private_list == BbsPlace::kMasterDirectory;
}

// The longest EXITINFO.BBS record of any kind.
inline constexpr std::uint16_t kLongestExitInfo =
    std::max_element(std::begin(kBbsKinds), std::end(kBbsKinds),
                     [](const BbsKindEntry& a, const BbsKindEntry& b) {
                       return a.exit_info_size < b.exit_info_size;
                     })
        ->exit_info_size;

}  // namespace common
