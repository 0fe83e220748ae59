// Case-insensitive name lookups in host directories, for the mapping of DOS paths (paths.h).
// Internal to the platform layer.
//
// A directory in which a name has to be looked up without regard to case is listed once, into a
// FoldedNames index, and the kernel then reports every entry created, renamed or removed in it
// (inotify), by this program or any other, so the index follows the directory without listing
// it again: n lookups in a directory of m entries cost O(n + m). An index is dropped and the
// directory listed afresh whenever it might not describe the directory any more: the path names
// another directory, the directory itself was moved or removed, or the kernel lost events. Where
// the kernel cannot report changes (no inotify, too many watches, network filesystems, where
// other machines change directories unseen) every lookup lists the directory, as without an
// index. Creation with O_EXCL and rename without replace stay the final word on a name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::internal {

// A path resolution begins: the changes the kernel has reported for indexed directories are
// taken in before an index is next used.
void BeginPathLookups();

// The host name in the directory `host_dir` that stands for the DOS name component `name`: the
// exact name when it exists, else the byte-wise smallest name equal to it but for case. Nothing
// when no entry matches or the directory cannot be read.
std::optional<std::string> FindHostName(const std::string& host_dir, std::string_view name);

// The path resolution is done. False when an index it used might have described a directory
// that the path no longer leads to: those indexes are dropped, and the lookups must be made
// again (they then list the directories afresh).
bool ConfirmPathLookups();

// Turns indexes off (every lookup lists its directory) or back on; dropping what is kept.
void SetDirIndexing(bool enabled);

// How many times a directory has been listed for lookups since the program started.
std::size_t DirListingsForLookups();

}  // namespace platform::internal
