// Case-insensitive name lookups in host directories, for the mapping of DOS paths (paths.h).
// Internal to the platform layer.
//
// A directory in which a name has to be looked up without regard to case is listed once, into a
// FoldedNames index, together with its own stat: device, inode, mtime and ctime (nanoseconds).
// Every later lookup in it looks at the directory again, through the path being resolved, and
// uses the index only while that stat is unchanged: creating, removing or renaming an entry
// moves the directory's mtime and ctime, whoever does it, through whichever mount point, on
// whichever machine; a path that leads to another directory gives another device or inode. So
// n lookups in a directory of m entries cost n stat calls and one listing, O(n + m), on every
// filesystem, with no list of filesystems to keep. One rule guards the timestamps' own steps
// (git's rule for racily clean entries): a directory whose mtime was not older than the look at
// it by more than one step of its timestamps (the kernel's clock tick; two seconds where they
// hold whole seconds) may change again without the mtime moving, so its index is not trusted and
// the next lookup lists it again. Creation with O_EXCL and rename without replace stay the final
// word on a name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::internal {

// The host name in the directory `host_dir` that stands for the DOS name component `name`: the
// exact name when it exists, else the byte-wise smallest name equal to it but for case. Nothing
// when no entry matches or the directory cannot be read.
std::optional<std::string> FindHostName(const std::string& host_dir, std::string_view name);

// A change this program makes to the entries of `host_dir` (a name created, removed, renamed
// in or out), followed by the directory's index, if it has one, instead of a new listing: the
// door places uploads one after another into directories of thousands of files. Made just
// before the change, it looks at the directory: a stat that is no longer the index's means that
// someone else changed it, and the index goes. `Done` just after the change takes the names it
// added and removed (none for a change that failed) and the directory's new stat as the index's.
// What another program changes in the same directory between the two looks (microseconds) is
// not seen until the directory changes again, as with what it changes between any lookup and
// the step that acts on it; nor, where the filesystem's timestamps are coarse (kernels before
// fine-grained ones, 6.13), what it changes within the same timestamp step after the second
// look. Creation with O_EXCL and rename without replace keep the final word.
class OwnDirChange {
 public:
  explicit OwnDirChange(std::string host_dir);
  void Done(std::string_view added, std::string_view removed = {});

 private:
  std::string dir_;
  bool followed_ = false;  // the directory has a current index
};

// Turns indexes off (every lookup lists its directory) or back on; dropping what is kept.
void SetDirIndexing(bool enabled);

// How many times a directory has been listed for lookups since the program started.
std::size_t DirListingsForLookups();

}  // namespace platform::internal
