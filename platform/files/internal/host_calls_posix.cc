// The host calls under the DOS file layer, and the directories the program holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/internal/dir_index.h"
#include "platform/files/internal/host_calls.h"

// glibc declares it with renameat2; older headers may not.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform::internal {

std::string ParentOf(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the part before the slash is empty, which would not name the root.
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string BaseName(const std::string& host) {
  std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::vector<HeldDir>& HeldDirs() {
  static std::vector<HeldDir> held;
  return held;
}

At Locate(const std::string& host) {
  for (const HeldDir& h : HeldDirs()) {
    if (host == h.host) return {h.fd, ".", true};
    // The slash test keeps a hold on "/bbs/n1" from claiming "/bbs/n10/x", while "/bbs/n1/x"
    // becomes "x" below the descriptor. The size test makes sure a name follows the slash.
    if (host.size() > h.host.size() + 1 && host.compare(0, h.host.size(), h.host) == 0 &&
        host[h.host.size()] == '/') {
      return {h.fd, host.substr(h.host.size() + 1), true};
    }
  }
  return {AT_FDCWD, host, false};
}

HeldDir* HeldAt(const std::string& host) {
  for (HeldDir& h : HeldDirs()) {
    // Points into the list itself, so it must not be kept across a hold being added or released.
    if (h.host == host) return &h;
  }
  return nullptr;
}

bool StillHeld(const HeldDir& h) {
  struct stat st;
  // Uses the path itself and not Locate, which would answer from the held descriptor and prove
  // nothing. lstat makes a symbolic link put in the directory's place fail the test.
  return ::lstat(h.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == h.device &&
         st.st_ino == h.inode;
}

int StatHost(const std::string& host, struct stat* st) {
  const At at = Locate(host);
  // Flag 0 follows a symbolic link in the last component; LstatHost reports on the link itself.
  return ::fstatat(at.dir, at.name.c_str(), st, 0);
}

int LstatHost(const std::string& host, struct stat* st) {
  const At at = Locate(host);
  return ::fstatat(at.dir, at.name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int UnlinkHost(const std::string& host) {
  return ChangeNames(host, {}, [&] {
    const At at = Locate(host);
    // Without AT_REMOVEDIR this refuses directories.
    return ::unlinkat(at.dir, at.name.c_str(), 0);
  });
}

int RenameHost(const std::string& from, const std::string& to) {
  return ChangeNames(from, to, [&] {
    const At a = Locate(from);
    const At b = Locate(to);
    return ::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str());
  });
}

int LinkHost(const std::string& from, const std::string& to) {
  // The old name stays, so ChangeNames is given the new one alone.
  return ChangeNames({}, to, [&] {
    const At a = Locate(from);
    const At b = Locate(to);
    return ::linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0);
  });
}

int ChmodHost(const std::string& host, mode_t mode) {
  const At at = Locate(host);
  return ::fchmodat(at.dir, at.name.c_str(), mode, 0);
}

void ReleaseHost(const std::string& host) {
  std::vector<HeldDir>& held = HeldDirs();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->host == host) {
      ::close(it->fd);
      // Erasing ends the iterator, hence the return straight after it.
      held.erase(it);
      return;
    }
  }
}

int MkdirHost(const std::string& host, mode_t mode) {
  return ChangeNames({}, host, [&] {
    const At at = Locate(host);
    return ::mkdirat(at.dir, at.name.c_str(), mode);
  });
}

bool IsHostDir(const std::string& host) {
  struct stat st;
  return StatHost(host, &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRetry(const std::string& host, int flags, mode_t mode) {
  const At at = Locate(host);
  // With this flag the open fails with ELOOP when the last component is a symbolic link.
  if (at.held) flags |= O_NOFOLLOW;
  std::optional<internal::OwnDirChange> change;
  // Set up before the open, as ChangeNames does before its step; Done then gets the name, or an
  // empty one when the open failed.
  if ((flags & O_CREAT) != 0) change.emplace(ParentOf(host));
  int fd;
  do {
    fd = ::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (change) {
    // The caller reads errno from the open, so it is kept across the index update.
    const int err = errno;
    change->Done(fd >= 0 ? BaseName(host) : std::string());
    errno = err;
  }
  return fd;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

int RenameNoReplace(const std::string& from, const std::string& to, bool regular) {
#ifdef SYS_renameat2
  const int renamed = ChangeNames(from, to, [&] {
    const At a = Locate(from);
    const At b = Locate(to);
    return static_cast<int>(
        ::syscall(SYS_renameat2, a.dir, a.name.c_str(), b.dir, b.name.c_str(), RENAME_NOREPLACE));
  });
  if (renamed == 0) return 0;
  // These errors can mean that the kernel or the filesystem lacks the call, so the other ways are
  // tried. Others, such as EEXIST, are final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  if (regular) {
    if (LinkHost(from, to) == 0) {
      if (UnlinkHost(from) == 0) return 0;
      int err = errno;
      // The old name could not be removed, so the new link is taken back and the file does not
      // stay under two names. The first error is the one reported.
      UnlinkHost(to);
      errno = err;
      return -1;
    }
    // Here the target exists, lies on another filesystem, or part of a path is missing, and the
    // fallback would not help. Errors such as EPERM go on to it.
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == ENOTDIR) return -1;
  }
  struct stat st;
  // lstat also finds a symbolic link that leads nowhere, which rename would replace.
  if (LstatHost(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return RenameHost(from, to);
}

}  // namespace platform::internal
