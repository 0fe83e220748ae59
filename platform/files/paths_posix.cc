// DOS drives and paths on a POSIX host.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/internal/dir_index.h"
#include "platform/files/paths.h"
#include "platform/text/ascii.h"

namespace platform {
namespace {

constexpr int kDriveCount = 26;

// 0 .. 25 for a drive letter of either case, -1 for anything else.
int DriveIndex(char letter) {
  char upper = AsciiUpper(letter);
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The part of `host_path` below `root` when `root` is a whole-component prefix of it
// ("/srv/bbs" is a prefix of "/srv/bbs/x" but not of "/srv/bbsx").
std::optional<std::string_view> BelowRoot(std::string_view root, std::string_view host_path) {
  if (root == "/") return host_path.substr(1);
  if (host_path.substr(0, root.size()) != root) return std::nullopt;
  std::string_view rest = host_path.substr(root.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return rest;
}

// Splits a host path below a drive root into its components, dropping empty ones.
std::vector<std::string> SplitHost(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

struct DriveMatch {
  int drive = -1;
  std::string root;                // the root that matched (as mapped, or its real path)
  std::vector<std::string> below;  // host components below the root
};

// The drive whose root (as mapped, or, with `real_roots`, after resolving symbolic links in it)
// is the longest whole-component prefix of the absolute `host_path`. Ties go to the earlier
// letter, so the answer never depends on the order of the search.
std::optional<DriveMatch> FindDrive(const DriveMap& map, std::string_view host_path,
                                    bool real_roots) {
  if (host_path.empty() || host_path.front() != '/') return std::nullopt;
  std::optional<DriveMatch> best;
  for (int i = 0; i < kDriveCount; ++i) {
    std::optional<std::string> root = map.Root(static_cast<char>('A' + i));
    if (!root) continue;
    if (real_roots) {
      char resolved[PATH_MAX];
      if (::realpath(root->c_str(), resolved) == nullptr) continue;
      root = std::string(resolved);
    }
    std::optional<std::string_view> rest = BelowRoot(*root, host_path);
    if (!rest) continue;
    if (best && best->root.size() >= root->size()) continue;
    best = DriveMatch{i, *root, SplitHost(*rest)};
  }
  return best;
}

std::optional<std::string> HostWorkingDir() {
  std::string buffer(256, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

// Roots are compared with the working directory as the host reports it, so they are kept in the
// same plain form: absolute (a relative one counts from the working directory of the moment),
// without ".", "..", doubled or trailing slashes. The host root stays "/".
std::string NormalizeRoot(std::string root) {
  if (root.empty()) return root;
  if (root.front() != '/') {
    std::optional<std::string> cwd = HostWorkingDir();
    if (!cwd) return std::string();
    root = *cwd + "/" + root;
  }
  std::vector<std::string> kept;
  for (std::string& part : SplitHost(root)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  return JoinHost("/", kept);
}

// "C:\\BBS\\NODE1": the drive letter and the host components, upper-cased.
std::string DosForm(const DriveMatch& match) {
  std::string dos;
  dos += static_cast<char>('A' + match.drive);
  dos += ":\\";
  for (std::size_t i = 0; i < match.below.size(); ++i) {
    if (i > 0) dos += '\\';
    for (char c : match.below[i]) dos += AsciiUpper(c);
  }
  return dos;
}

// Where the host working directory lies: its drive and its host components below that drive's
// root. Roots that pass through symbolic links are compared also in their resolved form,
// because the host reports the working directory with every link resolved.
std::optional<DriveMatch> LocateHostDir(const std::string& host_dir) {
  std::optional<DriveMatch> match = FindDrive(Drives(), host_dir, false);
  if (!match) match = FindDrive(Drives(), host_dir, true);
  return match;
}

std::optional<DriveMatch> LocateWorkingDir() {
  std::optional<std::string> cwd = HostWorkingDir();
  if (!cwd) return std::nullopt;
  return LocateHostDir(*cwd);
}

// The host name in `dir` that stands for the DOS component `name`: the exact name when it
// exists, else the byte-wise smallest name equal to it ignoring case (so that the choice never
// depends on the order the host lists the directory in). Nothing when no entry matches.
std::optional<std::string> MatchComponent(const std::string& dir, const std::string& name) {
  return internal::FindHostName(dir, name);
}

}  // namespace

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  bool any = false;
  for (int i = 0; i < kDriveCount; ++i) {
    std::string name = "ULD_DRIVE_";
    name += static_cast<char>('A' + i);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') continue;
    map.Set(static_cast<char>('A' + i), value);
    any = true;
  }
  if (!any) map.Set('C', "/");
  return map;
}

void DriveMap::Set(char letter, std::string host_root) {
  int i = DriveIndex(letter);
  if (i < 0) return;
  roots_[static_cast<std::size_t>(i)] = NormalizeRoot(std::move(host_root));
}

std::optional<std::string> DriveMap::Root(char letter) const {
  int i = DriveIndex(letter);
  if (i < 0 || roots_[static_cast<std::size_t>(i)].empty()) return std::nullopt;
  return roots_[static_cast<std::size_t>(i)];
}

std::optional<std::string> DriveMap::ToDos(std::string_view host_path) const {
  std::optional<DriveMatch> match = FindDrive(*this, host_path, false);
  if (!match) return std::nullopt;
  return DosForm(*match);
}

namespace {
// The door is single-threaded; the map is read once and replaced only by start-up and tests.
std::optional<DriveMap>& DriveMapSlot() {
  static std::optional<DriveMap> slot;
  return slot;
}
}  // namespace

const DriveMap& Drives() {
  std::optional<DriveMap>& slot = DriveMapSlot();
  if (!slot) slot = DriveMap::FromEnvironment();
  return *slot;
}

void SetDrives(DriveMap map) {
  DriveMapSlot() = std::move(map);
}

Status CurrentDir(std::string& dos_dir) {
  std::optional<std::string> cwd = HostWorkingDir();
  // The working directory has been removed from under the program.
  if (!cwd) return Status(DosError::kPathNotFound, "current directory");
  std::optional<DriveMatch> match = LocateHostDir(*cwd);
  if (!match) return Status(DosError::kInvalidDrive, *cwd);
  dos_dir = DosForm(*match);
  return Status::Ok();
}

Status ChangeDir(std::string_view dos_path) {
  if (dos_path.empty()) return Status::Ok();
  std::string host;
  Status status = ResolvePath(dos_path, host);
  if (!status.ok()) return status;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Status(DosError::kPathNotFound, std::string(dos_path));
  }
  // Keep a way back: a directory reached through a symbolic link may lie outside every drive,
  // and the door must never be left in a working directory it cannot name.
  int previous = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (::chdir(host.c_str()) != 0) {
    int err = errno;
    if (previous >= 0) ::close(previous);
    if (err == ENOENT || err == ENOTDIR) {
      return Status(DosError::kPathNotFound, std::string(dos_path));
    }
    return StatusFromErrno(err, dos_path);
  }
  const bool named = LocateWorkingDir().has_value();
  if (previous >= 0) {
    if (!named && ::fchdir(previous) != 0) {
      // Nowhere else to go back to; the next CurrentDir reports where the program is.
    }
    ::close(previous);
  }
  if (!named) return Status(DosError::kPathNotFound, std::string(dos_path));
  return Status::Ok();
}

namespace {
// The door is single-threaded; values are recorded at start-up and never forgotten.
std::set<std::string, std::less<>>& HostNamedPaths() {
  static std::set<std::string, std::less<>> paths;
  return paths;
}
}  // namespace

std::string NameHostPath(std::string_view value) {
  if (!value.empty() && value.front() == '/') HostNamedPaths().emplace(value);
  return std::string(value);
}

bool IsHostNamedPath(std::string_view path) {
  return !path.empty() && HostNamedPaths().contains(path);
}

Status ResolvePath(std::string_view dos_path, std::string& host_path) {
  const std::string where(dos_path);
  if (IsHostNamedPath(dos_path)) {
    host_path = where;
    return Status::Ok();
  }
  if (dos_path.empty()) return Status(DosError::kPathNotFound, where);
  if (dos_path.find('\0') != std::string_view::npos) return Status(DosError::kPathNotFound, where);

  int drive = -1;
  std::string_view rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    drive = DriveIndex(dos_path[0]);
    if (drive < 0) return Status(DosError::kInvalidDrive, where);
    rest = dos_path.substr(2);
  }
  const bool absolute = !rest.empty() && IsSeparator(rest.front());

  // The working directory counts only for a path on the current drive; "D:FOO" on another drive
  // starts at D's root, because the host keeps one working directory, not one per drive.
  std::vector<std::string> parts;
  std::optional<DriveMatch> cwd;
  if (drive < 0 || !absolute) cwd = LocateWorkingDir();
  if (drive < 0) {
    if (!cwd) return Status(DosError::kPathNotFound, where);
    drive = cwd->drive;
  }
  std::optional<std::string> root = Drives().Root(static_cast<char>('A' + drive));
  if (!root) return Status(DosError::kInvalidDrive, where);
  if (!absolute && cwd && cwd->drive == drive) parts = cwd->below;

  // Fold "." and ".." as the components come; ".." at the root stays at the root, so no DOS
  // path ever names anything outside its drive.
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }

  // Directory indexes make the lookups, each checked against the directory the path leads to.
  std::string host = *root;
  bool missing = false;
  for (const std::string& part : parts) {
    std::optional<std::string> found;
    if (!missing) found = MatchComponent(host, part);
    if (!found) missing = true;
    host = JoinHost(host, {found ? *found : part});
  }
  host_path = std::move(host);
  return Status::Ok();
}

std::string WithTrailingSeparator(std::string_view dir) {
  std::string path(dir);
  if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') path += '\\';
  return path;
}

bool IsDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (std::string_view part : {base, ext}) {
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u <= ' ' || u == 0x7f) return false;
      if (std::strchr(".\"/\\[]:|<>+=;,*?", c) != nullptr) return false;
    }
  }
  return true;
}

}  // namespace platform
