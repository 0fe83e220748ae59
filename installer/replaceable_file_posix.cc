/*
 * Finds a program file by name in a host directory and replaces a run of bytes in it without ever
 * opening it for writing. Open resolves the path, refuses files that may not be replaced and keeps
 * a read-only descriptor, which Read, Seek, Size and ReplaceBytes share and need. ReplaceBytes
 * copies the whole file, patch included, into a new file in the same directory and renames it over
 * the old name, so that the name leads to either the old content or the complete new one. The
 * descriptor still refers to the old file afterwards, so new content is seen only after another
 * Open.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/replaceable_file.h"
#include "platform/text/ascii.h"

namespace installer {
namespace {

using platform::DosError;
using platform::EqualsIgnoringCase;
using platform::Status;
using platform::StatusFromErrno;

constexpr std::size_t kCopyChunk = 65536;
constexpr int kNewNameAttempts = 100;

// An empty `dir` gives the bare name, which the system then looks up in the working directory; "/"
// does not get a second slash.
std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool IsFileNotDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// "/opt/uld" gives "/opt", "/uld" gives "/" and "uld" gives ".", so the result can always be
// passed to a system call as a directory.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet the caller builds its Status from errno, so one is
      // supplied here.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Uses pread, which leaves the descriptor's own offset alone, so a copy made by ReplaceBytes does
// not move the position that Read and Seek work with.
bool ReadAt(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file got shorter under us
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// A name for the new file beside `path`: hidden, and different on every call.
std::string NewFileName(const std::string& path) {
  // The process id separates programs running at once, the counter separates calls within one
  // program, and the clock makes a clash with a leftover file less likely.
  static unsigned counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return Join(ParentOf(path), "." + base + ".new-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(++counter) + "-" +
                                  std::to_string(static_cast<unsigned long long>(now) % 1000000));
}

}  // namespace

std::optional<std::string> FindHostFile(std::string_view dir, std::string_view name) {
  // A slash in the name would let the search leave `dir`.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string exact = Join(dir, name);
  if (IsFileNotDirectory(exact)) return exact;
  DIR* d = ::opendir(dir.empty() ? "." : std::string(dir).c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (EqualsIgnoringCase(e->d_name, name)) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir gives names in no fixed order; sorting makes the choice repeatable. Of "uLd" and "Uld"
  // the second wins, because 'U' is the smaller byte.
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    const std::string path = Join(dir, match);
    if (IsFileNotDirectory(path)) return path;
  }
  return std::nullopt;
}

ReplaceableFile::~ReplaceableFile() {
  Close();
}

Status ReplaceableFile::Open(std::string_view host_path) {
  // The object is closed before anything can fail, so after a refused Open no descriptor of an
  // earlier file is left in use.
  Close();
  const std::string given(host_path);
  char resolved[PATH_MAX];
  // Links are resolved first because rename acts on the name it is given: with the link's own path
  // it would replace the link and leave the program untouched.
  if (::realpath(given.c_str(), resolved) == nullptr) {
    const int err = errno;
    // ENOENT covers both a missing file and a missing directory; looking at the parent tells the
    // two DOS errors apart.
    if (err == ENOENT) {
      struct stat dir {};
      const bool dir_there = ::stat(ParentOf(given).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode);
      return Status(dir_there ? DosError::kFileNotFound : DosError::kPathNotFound, given);
    }
    return StatusFromErrno(err, given);
  }
  const std::string path = resolved;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return StatusFromErrno(errno, given);
  // Read-only to DOS, or not ours to replace: refused now, before the sysop answers anything,
  // as DOS refuses to open such a file for writing.
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    return Status(DosError::kAccessDenied, given);
  }
  // The replacement creates and renames entries in the directory, so the directory must be
  // writable and searchable whatever the file's own mode is.
  if (::access(ParentOf(path).c_str(), W_OK | X_OK) != 0) {
    return Status(DosError::kAccessDenied, given);
  }
  // The new file starts out owned by the effective user, and only root could hand it back to a
  // different owner.
  if (::geteuid() != 0 && ::geteuid() != st.st_uid) return Status(DosError::kAccessDenied, given);
  // Only read: a program that nodes are running cannot be opened for writing (ETXTBSY).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno, given);
  fd_ = fd;
  path_ = path;
  return Status::Ok();
}

// Repeats short reads until `count` bytes are there or the file ends, so an Ok status with `got`
// below `count` means the end was reached.
Status ReplaceableFile::Read(void* buffer, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  if (fd_ < 0) return Status(DosError::kAccessDenied, path_);
  char* out = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = ::read(fd_, out + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return StatusFromErrno(errno, path_);
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return Status::Ok();
}

Status ReplaceableFile::Seek(std::uint32_t offset) {
  if (fd_ < 0) return Status(DosError::kAccessDenied, path_);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

Status ReplaceableFile::Size(std::uint32_t& size) const {
  size = 0;
  if (fd_ < 0) return Status(DosError::kAccessDenied, path_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno, path_);
  // A size that does not fit is reported as 4294967295 and does not wrap to a small number.
  size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  return Status::Ok();
}

Status ReplaceableFile::ReplaceBytes(std::uint32_t offset, const void* bytes, std::uint32_t count) {
  if (fd_ < 0) return Status(DosError::kAccessDenied, path_);
  struct stat old {};
  if (::fstat(fd_, &old) != 0) return StatusFromErrno(errno, path_);
  const auto size = static_cast<std::uint64_t>(old.st_size);
  // The patch must lie inside the file, which therefore keeps its size. The sum is taken in 64
  // bits: offset 4294967295 with count 2 would wrap to 1 in 32 bits and pass.
  if (std::uint64_t{offset} + count > size) return Status(DosError::kWriteFault, path_);

  std::string new_path;
  int out = -1;
  for (int attempt = 0; attempt < kNewNameAttempts && out < 0; ++attempt) {
    new_path = NewFileName(path_);
    // O_EXCL makes an existing name fail with EEXIST, which leads to another name, so no other
    // file is overwritten. Mode 0600 keeps the copy private until the real mode is set.
    out = ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) return StatusFromErrno(errno, path_);
  }
  if (out < 0) return Status(DosError::kAccessDenied, path_);

  // The error is passed by value, so the caller's errno is taken before close and unlink can
  // change it.
  auto fail = [&](int err) {
    ::close(out);
    ::unlink(new_path.c_str());
    return StatusFromErrno(err, path_);
  };
  const char* patch = static_cast<const char*>(bytes);
  std::vector<char> chunk(kCopyChunk);
  for (std::uint64_t at = 0; at < size; at += kCopyChunk) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size - at));
    if (!ReadAt(fd_, chunk.data(), length, static_cast<off_t>(at))) return fail(errno);
    // The part of the patch that falls into this chunk.
    const std::uint64_t from = std::max<std::uint64_t>(at, offset);
    // With offset 65436 and count 575, the first chunk takes patch bytes 0 to 99 at its position
    // 65436; the second runs from 65536 to 66011 and takes the other 475 at its start. In chunks
    // outside the patch `from` is not below `to`.
    const std::uint64_t to = std::min<std::uint64_t>(at + length, std::uint64_t{offset} + count);
    if (from < to) {
      std::memcpy(chunk.data() + (from - at), patch + (from - offset),
                  static_cast<std::size_t>(to - from));
    }
    if (!WriteAll(out, chunk.data(), length)) return fail(errno);
  }
  // Owner and group first: changing them clears the set-id bits that the mode then puts back.
  struct stat made {};
  if (::fstat(out, &made) != 0) return fail(errno);
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(out, old.st_uid, old.st_gid) != 0) {
    return fail(errno);
  }
  // The mask drops the file type and keeps the permission, set-id and sticky bits; fchmod is not
  // subject to the umask.
  if (::fchmod(out, old.st_mode & 07777) != 0) return fail(errno);
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (::fsync(out) != 0) return fail(errno);
  // The descriptor is given up even when close fails, so `fail`, which would close it a second
  // time, cannot be used from here on.
  if (::close(out) != 0) {
    const int err = errno;
    ::unlink(new_path.c_str());
    return StatusFromErrno(err, path_);
  }
  if (::rename(new_path.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(new_path.c_str());
    return StatusFromErrno(err, path_);
  }
  // Syncing the directory makes the rename itself durable. Errors are ignored because the
  // replacement has already taken place.
  const int dir = ::open(ParentOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::Ok();
}

Status ReplaceableFile::Close() {
  if (fd_ < 0) return Status::Ok();
  const int fd = fd_;
  // Cleared before the close, so that a failed close is not tried again on a number the system may
  // have given to another file.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return StatusFromErrno(errno, path_);
  return Status::Ok();
}

// Gives the absolute path with links resolved, or nothing when the path is empty or cannot be
// resolved, as when the file does not exist.
std::optional<std::string> FullHostPath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  char* full = ::realpath(std::string(path).c_str(), nullptr);
  if (full == nullptr) return std::nullopt;
  std::string result(full);
  std::free(full);
  return result;
}

}  // namespace installer
