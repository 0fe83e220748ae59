// DOS file behaviour on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/internal/dir_index.h"
#include "platform/files/internal/fcb_names.h"
#include "platform/files/internal/host_calls.h"
#include "platform/files/paths.h"
#include "platform/process/clock.h"
#include "platform/text/ascii.h"

// glibc declares it with renameat2; older headers may not.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {
namespace {

using internal::BaseName;
using internal::ChangeNames;
using internal::ChmodHost;
using internal::CloseQuietly;
using internal::DosOrder;
using internal::HeldAt;
using internal::HeldDir;
using internal::HeldDirs;
using internal::IsHostDir;
using internal::LinkHost;
using internal::LstatHost;
using internal::MkdirHost;
using internal::OpenRetry;
using internal::ParentOf;
using internal::ReleaseHost;
using internal::RenameHost;
using internal::RenameNoReplace;
using internal::StatHost;
using internal::StillHeld;
using internal::UnlinkHost;

constexpr mode_t kNewFileMode = 0666;     // as DOS makes every new file writable; umask applies
constexpr mode_t kUniqueFileMode = 0600;  // private scratch files (swap images)
constexpr mode_t kNewDirMode = 0777;
constexpr int kUniqueAttempts = 100;
constexpr std::size_t kCopyChunk = 64 * 1024;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// A name that does not exist: "file not found" when its directory is there, else "path not
// found", as DOS tells the two apart.
Status MissingStatus(const std::string& host, std::string_view dos) {
  DosError error = IsHostDir(ParentOf(host)) ? DosError::kFileNotFound : DosError::kPathNotFound;
  return Status(error, std::string(dos));
}

Status HostFailure(int err, const std::string& host, std::string_view dos) {
  if (err == ENOENT) return MissingStatus(host, dos);
  return StatusFromErrno(err, dos);
}

// The same for calls that work on directories, where DOS knows only "path not found".
Status DirFailure(int err, std::string_view dos) {
  if (err == ENOENT || err == ENOTDIR) return Status(DosError::kPathNotFound, std::string(dos));
  return StatusFromErrno(err, dos);
}

// fsync of a host directory, so that the names in it survive a power cut.
Status SyncHostDir(const std::string& host_dir, std::string_view dos) {
  int fd = OpenRetry(host_dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return DirFailure(errno, dos);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  int err = errno;
  CloseQuietly(fd);
  // Some filesystems cannot sync a directory at all; their entries are as safe as they get.
  if (rc != 0 && err != EINVAL && err != EROFS) return StatusFromErrno(err, dos);
  return Status::Ok();
}

// Writes all of `size` bytes; false with errno set when the host refuses part of them.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Host seconds to DOS packed date (high 16) and time (low 16), in local time. DOS dates cannot
// leave 1980 .. 2107, so earlier and later times are held at those ends.
std::uint32_t PackHostTime(time_t seconds) {
  ::tzset();
  struct tm tm {};
  DosDate date;
  DosTime time;
  const bool known = ::localtime_r(&seconds, &tm) != nullptr;
  const int year = tm.tm_year + 1900;
  if (!known || year < 1980) {
    date = DosDate{1980, 1, 1, 0};
  } else if (year > 2107) {
    date = DosDate{2107, 12, 31, 0};
    time = DosTime{23, 59, 58, 0};
  } else {
    date = DosDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(tm.tm_mon + 1),
                   static_cast<std::uint8_t>(tm.tm_mday), 0};
    time = DosTime{static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
                   static_cast<std::uint8_t>(std::min(tm.tm_sec, 59)), 0};
  }
  return (static_cast<std::uint32_t>(PackDate(date)) << 16) | PackTime(time);
}

// DOS packed date and time (local) to host seconds. Out-of-range fields are normalised by
// mktime as DOS would store them, without complaint.
time_t UnpackToHostTime(std::uint32_t packed) {
  const unsigned date = packed >> 16;
  const unsigned time = packed & 0xffffu;
  struct tm tm {};
  tm.tm_year = static_cast<int>(date >> 9) + 1980 - 1900;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1f);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3f);
  tm.tm_sec = static_cast<int>(time & 0x1f) * 2;
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

std::uint32_t ClampSize(off_t size) {
  if (size < 0) return 0;
  if (static_cast<std::uint64_t>(size) > UINT32_MAX) return UINT32_MAX;
  return static_cast<std::uint32_t>(size);
}

std::uint8_t AttrFromStat(const struct stat& st, const std::string& host_name) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) attr |= kAttrReadOnly;
  if (!host_name.empty() && host_name.front() == '.') attr |= kAttrHidden;
  return attr;
}

// The drive a DOS path lies on: its own letter, else the current drive.
std::optional<char> DriveOf(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') return AsciiUpper(dos_path[0]);
  std::string current;
  if (!CurrentDir(current).ok()) return std::nullopt;
  return current.front();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `host`; for writing, a symbolic link at its last step is followed only when no one but
// the program's user or the directory's owner can have put it there: the link's owner is one of
// the two (the kernel's rule for sticky, world-writable directories, applied to every directory
// whatever the host's setting). Any other link fails with ELOOP: a neighbour who may write in a
// shared directory must not make the program write into a file of its choosing.
int OpenGuarded(const std::string& host, int flags, mode_t mode) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
  if (!writes) return OpenRetry(host, flags, mode);
  const int fd = OpenRetry(host, flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link_st;
  struct stat dir_st;
  if (LstatHost(host, &link_st) != 0 || !S_ISLNK(link_st.st_mode) ||
      StatHost(ParentOf(host), &dir_st) != 0 ||
      (link_st.st_uid != ::geteuid() && link_st.st_uid != dir_st.st_uid)) {
    errno = ELOOP;
    return -1;
  }
  return OpenRetry(host, flags, mode);
}

// Opens `host` and holds the DOS rules that the host does not: a directory is never a file, a
// file without its owner write bit is not opened for writing (root could), and an existing
// file is emptied only after those checks, so a read-only file keeps its contents.
Status OpenChecked(const std::string& host, std::string_view dos, int flags, mode_t mode,
                   bool check_read_only, int& fd_out, struct stat* st_out = nullptr) {
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  bool created = false;
  int fd;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
    // Create-or-open in two steps, to know whether the file was ours to begin with.
    fd = OpenRetry(host, flags | O_EXCL, mode);
    if (fd >= 0) {
      created = true;
    } else if (errno == EEXIST) {
      fd = OpenGuarded(host, flags & ~O_CREAT, 0);
    }
  } else {
    fd = OpenGuarded(host, flags, mode);
    created = fd >= 0 && (flags & O_EXCL) != 0;
  }
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST && (flags & O_EXCL) != 0)
      return Status(DosError::kFileExists, std::string(dos));
    // A link refused for writing (or one that loops): the file cannot be written.
    if (err == ELOOP && (flags & O_ACCMODE) != O_RDONLY)
      return Status(DosError::kAccessDenied, std::string(dos));
    return HostFailure(err, host, dos);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    CloseQuietly(fd);
    return StatusFromErrno(err, dos);
  }
  if (S_ISDIR(st.st_mode) || (check_read_only && !created && IsReadOnly(st))) {
    CloseQuietly(fd);
    return Status(DosError::kAccessDenied, std::string(dos));
  }
  if (truncate && !created && S_ISREG(st.st_mode)) {
    int rc;
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int err = errno;
      CloseQuietly(fd);
      return StatusFromErrno(err, dos);
    }
  }
  fd_out = fd;
  if (st_out != nullptr) *st_out = st;
  return Status::Ok();
}

Status ClosedHandle(const std::string& path) {
  return Status(DosError::kGeneralFailure, path.empty() ? "(closed handle)" : path);
}

// A fresh name for a unique file: ".ULD" and eight hex digits.
std::string UniqueName() {
  static std::atomic<std::uint32_t> counter{0};
  std::uint32_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(::getpid()) << 16);
  }
  bits += counter.fetch_add(0x9e3779b9u);
  char name[16];
  std::snprintf(name, sizeof name, ".ULD%08X", static_cast<unsigned>(bits));
  return name;
}

// Copies `host_from` to the new file `host_to` (created exclusively) with its mode, owner where
// allowed, and dates; the copy and its name are on the disk before it returns. A failed copy is
// removed again.
Status CopyToNew(const std::string& host_from, const std::string& host_to, std::string_view from,
                 std::string_view to) {
  int in = OpenRetry(host_from, O_RDONLY | O_NOFOLLOW, 0);
  if (in < 0) return HostFailure(errno, host_from, from);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int err = errno;
    CloseQuietly(in);
    return StatusFromErrno(err, from);
  }
  if (!S_ISREG(st.st_mode)) {
    CloseQuietly(in);
    return Status(DosError::kAccessDenied, std::string(from));
  }
  int out = OpenRetry(host_to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    CloseQuietly(in);
    if (err == EEXIST) return Status(DosError::kFileExists, std::string(to));
    return HostFailure(err, host_to, to);
  }
  auto fail = [&](int err, std::string_view where) {
    CloseQuietly(in);
    CloseQuietly(out);
    UnlinkHost(host_to);
    // Whatever went wrong, a half-made copy is a failed write.
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
      return Status(DosError::kWriteFault, std::string(where));
    return StatusFromErrno(err, where);
  };
  std::vector<char> buffer(kCopyChunk);
  while (true) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, from);
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return fail(errno, to);
  }
  // Best effort for the owner (only root may give a file away); the mode and the dates matter.
  if (::fchown(out, st.st_uid, st.st_gid) != 0) errno = 0;
  if (::fchmod(out, st.st_mode & 07777) != 0) return fail(errno, to);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) return fail(errno, to);
  int rc;
  do {
    rc = ::fsync(out);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errno, to);
  if (::close(out) != 0 && errno != EINTR) {
    out = -1;
    return fail(errno, to);
  }
  out = -1;
  CloseQuietly(in);
  Status synced = SyncHostDir(ParentOf(host_to), to);
  if (!synced.ok()) {
    UnlinkHost(host_to);
    return synced;
  }
  return Status::Ok();
}

// A move between two filesystems: the copy and its name are on the disk before the original
// goes, so a power cut at any moment leaves at least one whole file.
Status CopyAcross(const std::string& host_from, const std::string& host_to, std::string_view from,
                  std::string_view to) {
  Status copied = CopyToNew(host_from, host_to, from, to);
  if (!copied.ok()) return copied;
  if (UnlinkHost(host_from) != 0) {
    int err = errno;
    UnlinkHost(host_to);
    return StatusFromErrno(err, from);
  }
  SyncHostDir(ParentOf(host_from), from);
  return Status::Ok();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DosFile

DosFile::~DosFile() {
  Close();
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      has_time_(std::exchange(other.has_time_, false)),
      time_(other.time_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    has_time_ = std::exchange(other.has_time_, false);
    time_ = other.time_;
  }
  return *this;
}

Status DosFile::OpenHost(std::string_view path, int flags, bool check_read_only) {
  Close();
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  int fd = -1;
  status = OpenChecked(host, path, flags, kNewFileMode, check_read_only, fd);
  if (!status.ok()) return status;
  fd_ = fd;
  path_ = std::string(path);
  return Status::Ok();
}

Status DosFile::Open(std::string_view path, OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return OpenHost(path, O_RDONLY, false);
    case OpenMode::kWrite:
      return OpenHost(path, O_WRONLY, true);
    case OpenMode::kReadWrite:
      return OpenHost(path, O_RDWR, true);
    case OpenMode::kAppend:
      return OpenHost(path, O_WRONLY | O_APPEND, true);
    case OpenMode::kReadAppend:
      return OpenHost(path, O_RDWR | O_APPEND, true);
  }
  return Status(DosError::kGeneralFailure, std::string(path));
}

Status DosFile::Create(std::string_view path) {
  return OpenHost(path, O_RDWR | O_CREAT | O_TRUNC, true);
}

Status DosFile::CreateNew(std::string_view path) {
  return OpenHost(path, O_RDWR | O_CREAT | O_EXCL, true);
}

Status DosFile::CreateUnique(std::string_view dir, std::string& name) {
  Close();
  // An empty directory means the current one, as for DOS.
  std::string host_dir;
  Status status = ResolvePath(dir.empty() ? std::string_view(".") : dir, host_dir);
  if (!status.ok()) return status;
  if (!IsHostDir(host_dir)) return Status(DosError::kPathNotFound, std::string(dir));
  const std::string prefix = WithTrailingSeparator(dir);
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    const std::string unique = UniqueName();
    const std::string host = host_dir + (host_dir.back() == '/' ? "" : "/") + unique;
    int fd = -1;
    status =
        OpenChecked(host, prefix + unique, O_RDWR | O_CREAT | O_EXCL, kUniqueFileMode, false, fd);
    if (status.error() == DosError::kFileExists) continue;
    if (!status.ok()) return status;
    fd_ = fd;
    path_ = prefix + unique;
    name = path_;
    return Status::Ok();
  }
  return Status(DosError::kAccessDenied, std::string(dir));
}

Status DosFile::Read(void* buffer, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  if (fd_ < 0) return ClosedHandle(path_);
  char* out = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = ::read(fd_, out + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return Status(DosError::kAccessDenied, path_);  // not open for reading
      return StatusFromErrno(errno, path_);
    }
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return Status::Ok();
}

Status DosFile::Write(const void* buffer, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (fd_ < 0) return ClosedHandle(path_);
  const char* in = static_cast<const char*>(buffer);
  while (written < count) {
    ssize_t n = ::write(fd_, in + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is not an error under DOS: the caller sees the short count.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return Status::Ok();
      if (errno == EBADF) return Status(DosError::kAccessDenied, path_);  // not open for writing
      if (errno == EIO) return Status(DosError::kWriteFault, path_);
      return StatusFromErrno(errno, path_);
    }
    if (n == 0) break;
    written += static_cast<std::uint32_t>(n);
  }
  return Status::Ok();
}

Status DosFile::Seek(std::uint32_t offset) {
  if (fd_ < 0) return ClosedHandle(path_);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

Status DosFile::Size(std::uint32_t& size) const {
  size = 0;
  if (fd_ < 0) return ClosedHandle(path_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno, path_);
  size = ClampSize(st.st_size);
  return Status::Ok();
}

Status DosFile::Truncate() {
  if (fd_ < 0) return ClosedHandle(path_);
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return Status(DosError::kAccessDenied, path_);
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return StatusFromErrno(errno, path_);
  int rc;
  do {
    rc = ::ftruncate(fd_, here);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

Status DosFile::TruncateAt(std::uint32_t length) {
  if (fd_ < 0) return ClosedHandle(path_);
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

Status DosFile::LockExclusive() {
  if (fd_ < 0) return ClosedHandle(path_);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
  int rc;
  do {
    rc = ::fcntl(fd_, F_OFD_SETLKW, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

Status DosFile::TryLockExclusive() {
  if (fd_ < 0) return ClosedHandle(path_);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(fd_, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Status::Ok();
  if (errno == EAGAIN || errno == EACCES) return Status(DosError::kLockViolation, path_);
  return StatusFromErrno(errno, path_);
}

Status DosFile::Sync() {
  if (fd_ < 0) return ClosedHandle(path_);
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return errno == EIO || errno == ENOSPC || errno == EDQUOT ? Status(DosError::kWriteFault, path_)
                                                              : StatusFromErrno(errno, path_);
  }
  return Status::Ok();
}

Status DosFile::GetTime(std::uint32_t& packed) const {
  packed = 0;
  if (fd_ < 0) return ClosedHandle(path_);
  // A time set on this handle is what DOS reports for it until the close.
  if (has_time_) {
    packed = time_;
    return Status::Ok();
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno, path_);
  packed = PackHostTime(st.st_mtime);
  return Status::Ok();
}

Status DosFile::SetTime(std::uint32_t packed) {
  if (fd_ < 0) return ClosedHandle(path_);
  // Held until the close, so that writes made after it do not move the date on.
  has_time_ = true;
  time_ = packed;
  return Status::Ok();
}

Status DosFile::Close() {
  if (fd_ < 0) return Status::Ok();
  Status status;
  if (has_time_) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = UnpackToHostTime(time_);
    times[1].tv_nsec = 0;
    if (::futimens(fd_, times) != 0) status = StatusFromErrno(errno, path_);
  }
  // close(2) is not retried: the descriptor is gone even when it reports EINTR.
  if (::close(fd_) != 0 && errno != EINTR && status.ok()) {
    status = (errno == EIO || errno == ENOSPC || errno == EDQUOT)
                 ? Status(DosError::kWriteFault, path_)
                 : StatusFromErrno(errno, path_);
  }
  fd_ = -1;
  has_time_ = false;
  time_ = 0;
  return status;
}

Status DosFile::MakePrivate() {
  if (fd_ < 0) return ClosedHandle(path_);
  if (::fchmod(fd_, 0600) != 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

namespace {

HostEntry EntryOf(const struct stat& st) {
  HostEntry entry;
  if (S_ISREG(st.st_mode)) {
    entry.kind = HostEntry::Kind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = HostEntry::Kind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = HostEntry::Kind::kLink;
  } else {
    entry.kind = HostEntry::Kind::kOther;
  }
  entry.device = static_cast<std::uint64_t>(st.st_dev);
  entry.inode = static_cast<std::uint64_t>(st.st_ino);
  entry.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.links = static_cast<std::uint64_t>(st.st_nlink);
  entry.ours = st.st_uid == ::geteuid();
  entry.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return entry;
}

}  // namespace

HostEntry LookAt(std::string_view path) {
  std::string host;
  struct stat st;
  if (!ResolvePath(path, host).ok() || LstatHost(host, &st) != 0) return {};
  return EntryOf(st);
}

HostEntry LookAt(const DosFile& file) {
  struct stat st;
  if (!file.is_open() || ::fstat(file.fd_, &st) != 0) return {};
  return EntryOf(st);
}

Status OpenedFileSize(std::string_view path, std::uint32_t& size) {
  size = 0;
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  int fd = -1;
  struct stat st;
  status = OpenChecked(host, path, O_RDONLY, 0, false, fd, &st);
  if (!status.ok()) return status;
  CloseQuietly(fd);
  size = ClampSize(st.st_size);
  return Status::Ok();
}

std::vector<std::optional<std::uint32_t>> QuickFileSizes(std::string_view directory,
                                                         const std::vector<std::string>& names) {
  std::vector<std::optional<std::uint32_t>> sizes(names.size());
  std::string host_dir;
  if (!ResolvePath(directory, host_dir).ok()) return sizes;
  const int dir_fd = OpenRetry(host_dir, O_RDONLY | O_DIRECTORY, 0);
  if (dir_fd < 0) return sizes;
  const uid_t me = ::geteuid();
  // One system call for a name whose case is the host's; a name in another case is looked up
  // in the directory's index as a path resolution would.
  // A name it cannot judge as a path resolution would (a separator, a NUL, which the system
  // call would take as its end) is left to the caller.
  auto size_of = [&](const std::string& name) -> std::optional<std::uint32_t> {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
      return std::nullopt;
    }
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0) {
      if (errno != ENOENT) return std::nullopt;
      const std::optional<std::string> host_name = internal::FindHostName(host_dir, name);
      if (!host_name || *host_name == name) return std::nullopt;
      if (::fstatat(dir_fd, host_name->c_str(), &st, 0) != 0) return std::nullopt;
    }
    // Where the open for reading could fail (another owner, no read right, not a plain file),
    // the caller opens the file after all.
    const bool readable = me == 0 || (st.st_uid == me && (st.st_mode & S_IRUSR) != 0);
    if (!S_ISREG(st.st_mode) || !readable) return std::nullopt;
    return ClampSize(st.st_size);
  };
  for (std::size_t i = 0; i < names.size(); ++i) sizes[i] = size_of(names[i]);
  ::close(dir_fd);
  return sizes;
}

// ---------------------------------------------------------------------------------------------
// Attributes and names

Status GetAttributes(std::string_view path, std::uint8_t& attr) {
  attr = 0;
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  struct stat st;
  if (StatHost(host, &st) != 0) return HostFailure(errno, host, path);
  attr = AttrFromStat(st, BaseName(host));
  return Status::Ok();
}

Status SetAttributes(std::string_view path, std::uint8_t attr) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  struct stat st;
  if (StatHost(host, &st) != 0) return HostFailure(errno, host, path);
  mode_t mode = st.st_mode & 07777;
  // Read-only takes every write bit away, so no one but root may write; clearing it gives back
  // only the owner's.
  mode_t wanted = (attr & kAttrReadOnly) != 0
                      ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                      : (mode | S_IWUSR);
  if (wanted != mode && ChmodHost(host, wanted) != 0) return StatusFromErrno(errno, path);
  return Status::Ok();
}

bool FileExists(std::string_view path) {
  std::string host;
  struct stat st;
  return ResolvePath(path, host).ok() && StatHost(host, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(std::string_view path) {
  std::string host;
  return ResolvePath(path, host).ok() && IsHostDir(host);
}

Status EraseFile(std::string_view path) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  struct stat link_st;
  if (LstatHost(host, &link_st) != 0) return HostFailure(errno, host, path);
  // Judge a symbolic link by what it names: a link to a read-only file or a directory is
  // refused as they are. A dangling link has nothing to protect.
  struct stat st;
  const struct stat& judged = StatHost(host, &st) == 0 ? st : link_st;
  if (S_ISDIR(judged.st_mode) || (S_ISREG(judged.st_mode) && IsReadOnly(judged))) {
    return Status(DosError::kAccessDenied, std::string(path));
  }
  if (UnlinkHost(host) != 0) return HostFailure(errno, host, path);
  return Status::Ok();
}

namespace {

// The host paths of both names of a rename or copy; the first failure.
Status ResolveBoth(std::string_view from, std::string_view to, std::string& host_from,
                   std::string& host_to) {
  Status status = ResolvePath(from, host_from);
  if (!status.ok()) return status;
  return ResolvePath(to, host_to);
}

}  // namespace

Status RenameFile(std::string_view from, std::string_view to) {
  std::string host_from;
  std::string host_to;
  if (Status status = ResolveBoth(from, to, host_from, host_to); !status.ok()) return status;
  std::optional<char> drive_from = DriveOf(from);
  std::optional<char> drive_to = DriveOf(to);
  if (drive_from && drive_to && *drive_from != *drive_to) {
    return Status(DosError::kNotSameDevice, std::string(to));
  }

  struct stat link_st;
  if (LstatHost(host_from, &link_st) != 0) return HostFailure(errno, host_from, from);
  struct stat st;
  const struct stat& judged = StatHost(host_from, &st) == 0 ? st : link_st;
  if (S_ISREG(judged.st_mode) && IsReadOnly(judged)) {
    return Status(DosError::kAccessDenied, std::string(from));
  }
  if (!IsHostDir(ParentOf(host_to))) return Status(DosError::kPathNotFound, std::string(to));
  struct stat target_st;
  if (LstatHost(host_to, &target_st) == 0) {
    return Status(DosError::kAccessDenied, std::string(to));
  }

  const bool regular = S_ISREG(link_st.st_mode);
  if (RenameNoReplace(host_from, host_to, regular) == 0) return Status::Ok();
  const int err = errno;
  if (err == EXDEV) {
    // Two host filesystems under one drive: DOS still sees one drive, so move by copying.
    // A directory cannot move like that (nor can DOS move one to another directory).
    if (regular) return CopyAcross(host_from, host_to, from, to);
    return Status(DosError::kAccessDenied, std::string(from));
  }
  // EINVAL: a directory into itself.
  if (err == EINVAL) return Status(DosError::kAccessDenied, std::string(from));
  if (err == ENOENT) return MissingStatus(host_from, from);
  return StatusFromErrno(err, from);
}

Status RenameWithinFilesystem(std::string_view from, std::string_view to) {
  std::string host_from;
  std::string host_to;
  if (Status status = ResolveBoth(from, to, host_from, host_to); !status.ok()) return status;
  std::optional<char> drive_from = DriveOf(from);
  std::optional<char> drive_to = DriveOf(to);
  if (drive_from && drive_to && *drive_from != *drive_to) {
    return Status(DosError::kNotSameDevice, std::string(to));
  }
  struct stat st;
  if (LstatHost(host_from, &st) != 0) return HostFailure(errno, host_from, from);
  if (!S_ISREG(st.st_mode)) return Status(DosError::kAccessDenied, std::string(from));
  if (!IsHostDir(ParentOf(host_to))) return Status(DosError::kPathNotFound, std::string(to));
  if (RenameNoReplace(host_from, host_to, true) == 0) return Status::Ok();
  const int err = errno;
  if (err == EXDEV) return Status(DosError::kNotSameDevice, std::string(to));
  if (err == EEXIST || err == ENOTEMPTY) return Status(DosError::kFileExists, std::string(to));
  if (err == ENOENT) return MissingStatus(host_from, from);
  return StatusFromErrno(err, from);
}

Status ReplaceWithFile(std::string_view from, std::string_view to) {
  std::string host_from;
  std::string host_to;
  if (Status status = ResolveBoth(from, to, host_from, host_to); !status.ok()) return status;
  struct stat st;
  if (LstatHost(host_from, &st) != 0) return HostFailure(errno, host_from, from);
  if (!S_ISREG(st.st_mode)) return Status(DosError::kAccessDenied, std::string(from));
  if (RenameHost(host_from, host_to) == 0) return Status::Ok();
  const int err = errno;
  if (err == EXDEV) return Status(DosError::kNotSameDevice, std::string(to));
  return StatusFromErrno(err, to);
}

Status CopyToNewFile(std::string_view from, std::string_view to) {
  std::string host_from;
  std::string host_to;
  if (Status status = ResolveBoth(from, to, host_from, host_to); !status.ok()) return status;
  if (!IsHostDir(ParentOf(host_to))) return Status(DosError::kPathNotFound, std::string(to));
  return CopyToNew(host_from, host_to, from, to);
}

bool SameFile(std::string_view a, std::string_view b) {
  std::string host_a;
  std::string host_b;
  struct stat st_a;
  struct stat st_b;
  return ResolvePath(a, host_a).ok() && ResolvePath(b, host_b).ok() &&
         StatHost(host_a, &st_a) == 0 && StatHost(host_b, &st_b) == 0 && SameFile(st_a, st_b);
}

Status SyncDirectoryOf(std::string_view path) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  return SyncHostDir(ParentOf(host), path);
}

Status MakeDir(std::string_view path) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  if (MkdirHost(host, kNewDirMode) != 0) return DirFailure(errno, path);
  return Status::Ok();
}

Status MakePrivateDir(std::string_view path) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  if (MkdirHost(host, 0700) != 0) return DirFailure(errno, path);
  return Status::Ok();
}

Status HoldDirectory(std::string_view path, const HostEntry* expected) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  if (HeldAt(host) != nullptr) return Status::Ok();
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DirFailure(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 ||
      (expected != nullptr && (expected->kind != HostEntry::Kind::kDirectory ||
                               expected->device != static_cast<std::uint64_t>(st.st_dev) ||
                               expected->inode != static_cast<std::uint64_t>(st.st_ino)))) {
    CloseQuietly(fd);
    return Status(DosError::kAccessDenied, std::string(path));
  }
  HeldDirs().push_back({std::string(path), host, fd, st.st_dev, st.st_ino});
  return Status::Ok();
}

bool HeldDirectoryIntact(std::string_view path) {
  std::string host;
  if (!ResolvePath(path, host).ok()) return false;
  const HeldDir* held = HeldAt(host);
  return held != nullptr && StillHeld(*held);
}

bool WorkingDirIsHeld(std::string_view path) {
  std::string host;
  if (!ResolvePath(path, host).ok()) return false;
  const HeldDir* held = HeldAt(host);
  struct stat st;
  return held != nullptr && ::stat(".", &st) == 0 && st.st_dev == held->device &&
         st.st_ino == held->inode;
}

void ReleaseDirectory(std::string_view path) {
  // By the name it was held under first: the drive it lies on may be gone by now.
  for (const HeldDir& h : HeldDirs()) {
    if (h.dos == path) {
      ReleaseHost(std::string(h.host));
      return;
    }
  }
  std::string host;
  if (ResolvePath(path, host).ok()) ReleaseHost(host);
}

Status RemoveDir(std::string_view path) {
  std::string host;
  Status status = ResolvePath(path, host);
  if (!status.ok()) return status;
  struct stat st;
  if (StatHost(host, &st) != 0) return DirFailure(errno, path);
  if (!S_ISDIR(st.st_mode)) return Status(DosError::kPathNotFound, std::string(path));
  // DOS refuses to remove the current directory or a drive's root; the host would remove either
  // and leave the door in a directory that no longer exists.
  struct stat other;
  if (::stat(".", &other) == 0 && SameFile(st, other)) {
    return Status(DosError::kAccessDenied, std::string(path));
  }
  if (std::optional<char> drive = DriveOf(path)) {
    std::optional<std::string> root = Drives().Root(*drive);
    if (root && ::stat(root->c_str(), &other) == 0 && SameFile(st, other)) {
      return Status(DosError::kAccessDenied, std::string(path));
    }
  }
  // A held directory goes only while its name still leads to it: in its place may stand another
  // that is not the program's.
  HeldDir* held = HeldAt(host);
  if (held != nullptr && !StillHeld(*held))
    return Status(DosError::kAccessDenied, std::string(path));
  if (ChangeNames(host, {}, [&] { return ::rmdir(host.c_str()); }) != 0) {
    return DirFailure(errno, path);
  }
  if (held != nullptr) ReleaseHost(host);
  return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// The 8.3 view of a directory

Status DirSearch::First(std::string_view pattern, std::uint8_t attr_mask, DirEntry& entry) {
  entries_.clear();
  next_ = 0;

  // Split into the directory and the last component, which may hold wildcards.
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string dir;
  std::string_view mask = pattern;
  if (cut != std::string_view::npos) {
    dir = std::string(pattern.substr(0, cut + 1));
    mask = pattern.substr(cut + 1);
  }
  if (dir.empty() || dir.back() == ':') dir += '.';

  std::string host_dir;
  Status status = ResolvePath(dir, host_dir);
  if (!status.ok()) return status;
  if (!IsHostDir(host_dir)) return Status(DosError::kPathNotFound, std::string(pattern));
  // Only the volume label is asked for, and the host has none.
  if (attr_mask == kAttrVolumeId) return Status(DosError::kNoMoreFiles, std::string(pattern));

  const int listed = OpenRetry(host_dir, O_RDONLY | O_DIRECTORY, 0);
  DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
  if (d == nullptr) {
    const int err = errno;
    CloseQuietly(listed);
    return DirFailure(err, pattern);
  }
  // Names equal but for case are one DOS name; the host entry that stands for it is the one
  // that ResolvePath picks (the smallest by bytes), so listing and opening agree.
  std::map<std::string, std::string> by_dos_name;
  while (dirent* e = ::readdir(d)) {
    std::string host_name = e->d_name;
    if (!IsDosName(host_name)) continue;  // also every dot-file, "." and ".."
    std::string dos_name = Upper(host_name);
    auto [it, inserted] = by_dos_name.emplace(dos_name, host_name);
    if (!inserted && host_name < it->second) it->second = host_name;
  }
  const int dir_fd = ::dirfd(d);
  const bool want_dirs = (attr_mask & kAttrDirectory) != 0;
  for (const auto& [dos_name, host_name] : by_dos_name) {
    if (!MatchesDosPattern(mask, dos_name)) continue;
    struct stat st;
    if (::fstatat(dir_fd, host_name.c_str(), &st, 0) != 0) continue;  // e.g. a dangling link
    // Devices, pipes and sockets are not files to DOS (and opening a pipe would block).
    if (S_ISDIR(st.st_mode) ? !want_dirs : !S_ISREG(st.st_mode)) continue;
    DirEntry found;
    found.name = dos_name;
    found.attr = AttrFromStat(st, host_name);
    found.time = PackHostTime(st.st_mtime);
    found.size = S_ISDIR(st.st_mode) ? 0 : ClampSize(st.st_size);
    entries_.push_back(std::move(found));
  }
  ::closedir(d);

  if (want_dirs) {
    std::optional<char> drive = DriveOf(dir);
    std::optional<std::string> root = drive ? Drives().Root(*drive) : std::nullopt;
    if (!root || host_dir != *root) {
      const std::pair<const char*, std::string> dots[] = {{".", host_dir},
                                                          {"..", ParentOf(host_dir)}};
      for (const auto& [dot_name, dot_host] : dots) {
        struct stat st;
        if (!MatchesDosPattern(mask, dot_name) || StatHost(dot_host, &st) != 0) continue;
        DirEntry found;
        found.name = dot_name;
        found.attr = AttrFromStat(st, "");
        found.time = PackHostTime(st.st_mtime);
        entries_.push_back(std::move(found));
      }
    }
  }

  std::sort(entries_.begin(), entries_.end(), DosOrder);
  if (entries_.empty()) return Status(DosError::kNoMoreFiles, std::string(pattern));
  entry = entries_[next_++];
  return Status::Ok();
}

Status DirSearch::Next(DirEntry& entry) {
  if (next_ >= entries_.size()) return Status(DosError::kNoMoreFiles, "");
  entry = entries_[next_++];
  return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// Every host entry of a directory, and the two things done to one by its host name

namespace {

// A directory opened for the calls that name its entries relative to it; its last component is
// never a symbolic link.
class OpenDir {
 public:
  ~OpenDir() { CloseQuietly(fd_); }
  Status Open(std::string_view dir) {
    std::string host;
    if (Status status = ResolvePath(dir.empty() ? std::string_view(".") : dir, host);
        !status.ok()) {
      return status;
    }
    fd_ = OpenRetry(host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd_ < 0) return DirFailure(errno == ELOOP ? ENOTDIR : errno, dir);
    return Status::Ok();
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The entry `entry` names, still the same one (kind, device and inode), looked at in `dir_fd`.
bool StillThere(int dir_fd, const HostDirEntry& entry, struct stat& st) {
  if (::fstatat(dir_fd, entry.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const HostEntry now = EntryOf(st);
  return now.kind == entry.entry.kind && now.SameAs(entry.entry);
}

}  // namespace

Status ListHostEntries(std::string_view dir, std::vector<HostDirEntry>& entries) {
  entries.clear();
  OpenDir opened;
  if (Status status = opened.Open(dir); !status.ok()) return status;
  const int list_fd = ::dup(opened.fd());
  DIR* d = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (d == nullptr) {
    const int err = errno;
    CloseQuietly(list_fd);
    return DirFailure(err, dir);
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(opened.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
    HostDirEntry found;
    found.host_name = name;
    found.entry = EntryOf(st);
    entries.push_back(std::move(found));
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(),
            [](const HostDirEntry& a, const HostDirEntry& b) { return a.host_name < b.host_name; });
  // The DOS view shows a valid 8.3 name once for all its spellings: the smallest by bytes, the
  // one ResolvePath picks (DirSearch::First).
  std::map<std::string, std::size_t> by_dos_name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!IsDosName(entries[i].host_name)) continue;
    by_dos_name.emplace(Upper(entries[i].host_name), i);  // sorted: the first is the smallest
  }
  for (const auto& [dos_name, i] : by_dos_name) entries[i].shown = true;
  return Status::Ok();
}

Status RenameHostEntry(std::string_view dir, const HostDirEntry& from, std::string_view name) {
  const std::string target(name);
  if (!IsDosName(target)) return Status(DosError::kAccessDenied, target);
  OpenDir opened;
  if (Status status = opened.Open(dir); !status.ok()) return status;
  struct stat st;
  if (from.entry.kind != HostEntry::Kind::kFile || !StillThere(opened.fd(), from, st)) {
    return Status(DosError::kAccessDenied, from.host_name);
  }
  const int fd = opened.fd();
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, fd, from.host_name.c_str(), fd, target.c_str(), RENAME_NOREPLACE) ==
      0) {
    return Status::Ok();
  }
  if (errno == EEXIST) return Status(DosError::kFileExists, target);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return StatusFromErrno(errno, target);
#endif
  // Without renameat2: a second name, then the first one goes; a taken name fails the link.
  if (::linkat(fd, from.host_name.c_str(), fd, target.c_str(), 0) != 0) {
    if (errno == EEXIST) return Status(DosError::kFileExists, target);
    return StatusFromErrno(errno, target);
  }
  if (::unlinkat(fd, from.host_name.c_str(), 0) != 0) {
    const int err = errno;
    ::unlinkat(fd, target.c_str(), 0);
    return StatusFromErrno(err, target);
  }
  return Status::Ok();
}

Status RemoveHostEntry(std::string_view dir, const HostDirEntry& entry) {
  OpenDir opened;
  if (Status status = opened.Open(dir); !status.ok()) return status;
  struct stat st;
  if (entry.entry.kind == HostEntry::Kind::kFile || !StillThere(opened.fd(), entry, st)) {
    return Status(DosError::kAccessDenied, entry.host_name);
  }
  const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(opened.fd(), entry.host_name.c_str(), flags) != 0) {
    return StatusFromErrno(errno == ENOTEMPTY || errno == EEXIST ? EACCES : errno, entry.host_name);
  }
  return Status::Ok();
}

}  // namespace platform
