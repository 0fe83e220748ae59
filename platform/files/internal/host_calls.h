// The host calls under the DOS file layer: a host path under a directory the program holds is
// reached through the held descriptor and the name below it, never by its path again; every
// change of names is followed by the directory indexes. The calls answer as the system calls
// they make do: 0 (or a descriptor), else -1 with errno set.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/internal/dir_index.h"

namespace platform::internal {

// The directory part of a host path ("." for none) and its last component.
std::string ParentOf(const std::string& host);
std::string BaseName(const std::string& host);

// The directories the program holds open (a run's own): every name under one of them is reached
// through the held descriptor, never by its path again.
struct HeldDir {
  std::string dos;   // the DOS path it was held under
  std::string host;  // and that path on the host
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

std::vector<HeldDir>& HeldDirs();
// The held directory of exactly this host path, if any.
HeldDir* HeldAt(const std::string& host);
// The path still leads to the directory held under it.
bool StillHeld(const HeldDir& h);
// Closes and forgets the hold of a host path.
void ReleaseHost(const std::string& host);

// Where a system call reaches a host path: a held directory's descriptor and the name below it
// ("." for the directory itself), or the path as it stands.
struct At {
  int dir = AT_FDCWD;
  std::string name;
  bool held = false;
};

At Locate(const std::string& host);

int StatHost(const std::string& host, struct stat* st);
int LstatHost(const std::string& host, struct stat* st);

// A change of names made by `step` (0 or -1 and errno, as the system calls), followed by the
// directory indexes of `from`'s and `to`'s directories (either may be empty): `from` is gone
// and `to` is there when it succeeded.
template <typename Step>
int ChangeNames(const std::string& from, const std::string& to, Step step) {
  const std::string from_dir = from.empty() ? std::string() : ParentOf(from);
  const std::string to_dir = to.empty() ? std::string() : ParentOf(to);
  std::optional<internal::OwnDirChange> in_from;
  std::optional<internal::OwnDirChange> in_to;
  if (!from.empty()) in_from.emplace(from_dir);
  if (!to.empty() && to_dir != from_dir) in_to.emplace(to_dir);
  const int result = step();
  const int err = errno;
  const std::string gone = result == 0 && !from.empty() ? BaseName(from) : std::string();
  const std::string made = result == 0 && !to.empty() ? BaseName(to) : std::string();
  if (in_from) in_from->Done(to_dir == from_dir ? made : std::string(), gone);
  if (in_to) in_to->Done(made);
  errno = err;
  return result;
}

int UnlinkHost(const std::string& host);
int RenameHost(const std::string& from, const std::string& to);
int LinkHost(const std::string& from, const std::string& to);
int ChmodHost(const std::string& host, mode_t mode);
int MkdirHost(const std::string& host, mode_t mode);
bool IsHostDir(const std::string& host);

// open(2) of a host path, again after a signal; under a held directory through its descriptor,
// and a symbolic link there is never followed. A create is followed by the directory's index.
int OpenRetry(const std::string& host, int flags, mode_t mode);
void CloseQuietly(int fd);

// rename(2) that never replaces: renameat2 with RENAME_NOREPLACE where the kernel and the
// filesystem have it. Elsewhere a file is linked to its new name and unlinked from the old,
// which also fails on an existing target; only what cannot be linked (directories, filesystems
// without hard links) falls back to a check followed by rename(2).
int RenameNoReplace(const std::string& from, const std::string& to, bool regular);

}  // namespace platform::internal
