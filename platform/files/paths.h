// DOS drives and paths on the host: the drive map, the current drive and directory, and the
// mapping of DOS paths (drive letter, colon, backslashes) onto host paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

// Which host directory stands for each drive letter. Drive L: is the directory named by the
// environment variable ULD_DRIVE_L; with no ULD_DRIVE_* at all, C: is the host root "/".
class DriveMap {
 public:
  DriveMap() = default;
  // Reads ULD_DRIVE_A .. ULD_DRIVE_Z from the environment. Empty values are ignored; roots are
  // kept without a trailing slash (the host root stays "/").
  static DriveMap FromEnvironment();

  // Maps `letter` (either case) to `host_root`, an absolute host directory.
  void Set(char letter, std::string host_root);
  // The host root of `letter` (either case), or nothing for a drive that does not exist.
  std::optional<std::string> Root(char letter) const;

  // The DOS form of an absolute host path: the mapped drive whose root is its longest prefix,
  // the rest upper-cased with backslashes ("C:\BBS\NODE1"; the root itself is "C:\").
  // Nothing when the path lies outside every mapped drive.
  std::optional<std::string> ToDos(std::string_view host_path) const;

 private:
  std::array<std::string, 26> roots_;
};

// The process-wide drive map; read from the environment on first use.
const DriveMap& Drives();
// Replaces the process-wide drive map (tests, and start-up after the environment changed).
void SetDrives(DriveMap map);

// The current drive and directory in DOS form, e.g. "C:\BBS" or "C:\". Fails with
// kInvalidDrive when the host working directory lies outside every mapped drive.
Status CurrentDir(std::string& dos_dir);

// Makes `dos_path` the current directory (and its drive the current drive). An empty path
// changes nothing and succeeds. Missing directory: kPathNotFound; unmapped drive: kInvalidDrive.
Status ChangeDir(std::string_view dos_path);

// Maps a DOS path onto a host path. Accepts "\" and "/" as separators; a path without a drive
// is taken on the current drive, and a path without a leading separator relative to the current
// directory. Each existing component is matched case-insensitively against the host directory
// (an exact match wins); the first component that does not exist, and all after it, are kept as
// given so that new files get the name the caller chose. "." and ".." are folded, never above
// the drive's root. Fails with kInvalidDrive for an unmapped drive, kPathNotFound for an empty
// path or a working directory outside every drive.
Status ResolvePath(std::string_view dos_path, std::string& host_path);

// Paths the host names itself: a value of COMSPEC, SHELL or DSZLOG that begins with "/" is a
// host path, to be used as it is. NameHostPath records such a value (any other value stays a DOS
// path) and gives it back; from then on ResolvePath answers exactly that text as the host path,
// without the drive map, so a DSZLOG or a shell outside every drive is found where the host put
// it.
std::string NameHostPath(std::string_view value);
// True when `path` was recorded by NameHostPath.
bool IsHostNamedPath(std::string_view path);

// `dir` ready to have a file name put behind it: with a backslash added, unless it is empty (the
// current directory) or already ends in a separator ("\" or the "/" that DOS also accepts) or a
// drive's colon.
std::string WithTrailingSeparator(std::string_view dir);

// True when `name` is a valid DOS 8.3 file name: 1 to 8 characters, optionally a dot and 1 to 3
// more, none of them a blank, a control character or one of . " / \ [ ] : | < > + = ; , * ?
bool IsDosName(std::string_view name);

}  // namespace platform
