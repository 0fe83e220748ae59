// Directory indexes kept current by inotify.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dir_index.h"
#include "platform/folded_names.h"

namespace platform::internal {
namespace {

// More directories than a run looks names up in; past it the one unused longest goes.
constexpr std::size_t kMaxIndexedDirs = 64;
constexpr std::uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Filesystems whose every change passes through this kernel, so that inotify reports changes
// made by any program. Network and cluster filesystems (NFS, SMB, FUSE, 9p, Ceph, GFS2 ...) are
// not among them: other machines change them unseen.
bool ReportsEveryChange(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0x52654973:  // ReiserFS
    case 0x3153464A:  // JFS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
    case 0x794C7630:  // overlayfs
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x5346544E:  // NTFS
    case 0x7366746E:  // NTFS (ntfs3)
    case 0x482B:      // HFS+
    case 0x3434:      // NILFS
      return true;
    default:
      return false;
  }
}

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

struct Index {
  dev_t dev = 0;
  ino_t ino = 0;
  FoldedNames names;
  std::uint64_t last_used = 0;
};

class DirIndexes {
 public:
  // A path resolution begins. The kernel's reports are read before the first use of an index,
  // not now: a resolution that needs no index makes no system call for them.
  void BeginPath() {
    refresh_due_ = true;
    last_used_.reset();
    used_.clear();
  }
  // The resolution is done: the directory of the last index it used must still be the one that
  // index describes (see ConfirmPathLookups).
  bool ConfirmPath();
  void Refresh();
  std::optional<std::string> Find(const std::string& dir, std::string_view name);
  void SetEnabled(bool enabled) {
    DropAll();
    enabled_ = enabled;
  }
  std::size_t listings() const { return listings_; }

 private:
  bool Ready();
  // Lists `dir` into a new index; nothing when the directory cannot be watched or listed.
  Index* Build(const std::string& dir, const struct stat& st);
  void Drop(int wd, bool remove_watch);
  void DropAll();
  // One lookup by listing the directory, as without an index.
  std::optional<std::string> List(const std::string& dir, std::string_view name);

  // The last index used in this resolution without a look at its directory, and every index
  // used in it.
  struct Used {
    int wd;
    std::string dir;
    dev_t dev;
    ino_t ino;
  };
  std::optional<Used> last_used_;
  std::vector<int> used_;

  bool enabled_ = true;
  bool refresh_due_ = false;
  bool tried_ = false;
  int fd_ = -1;
  std::unordered_map<int, Index> by_wd_;
  std::unordered_map<std::string, int> by_path_;
  std::vector<dev_t> unwatched_devices_;  // filesystems whose changes the kernel cannot report
  std::uint64_t clock_ = 0;
  std::size_t listings_ = 0;
};

bool DirIndexes::Ready() {
  if (!tried_) {
    tried_ = true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return fd_ >= 0;
}

void DirIndexes::Refresh() {
  if (fd_ < 0 || by_wd_.empty()) return;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // EAGAIN: nothing more. Anything else: what happened cannot be known.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) DropAll();
      return;
    }
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        DropAll();
        continue;
      }
      auto it = by_wd_.find(event.wd);
      if (it == by_wd_.end()) continue;
      if (event.mask & IN_IGNORED) {
        Drop(event.wd, false);
        continue;
      }
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        Drop(event.wd, true);
        continue;
      }
      if (event.len == 0) continue;
      const std::string_view entry(name, ::strnlen(name, event.len));
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) it->second.names.Add(entry);
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) it->second.names.Remove(entry);
    }
  }
}

std::optional<std::string> DirIndexes::Find(const std::string& dir, std::string_view name) {
  struct stat st;
  if (!enabled_ || !Ready()) {
    if (::lstat(Join(dir, name).c_str(), &st) == 0) return std::string(name);
    return List(dir, name);
  }
  if (refresh_due_ && by_path_.count(dir) != 0) {
    refresh_due_ = false;
    Refresh();
  }
  if (auto known = by_path_.find(dir); known != by_path_.end()) {
    const int wd = known->second;
    Index& index = by_wd_.at(wd);
    index.last_used = ++clock_;
    last_used_ = Used{wd, dir, index.dev, index.ino};
    used_.push_back(wd);
    std::optional<std::string_view> found = index.names.Find(name);
    return found ? std::optional<std::string>(*found) : std::nullopt;
  }
  // An exact name needs no listing.
  if (::lstat(Join(dir, name).c_str(), &st) == 0) return std::string(name);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  Index* index = Build(dir, st);
  if (index == nullptr) return List(dir, name);
  // Listed just now: its directory is the one the path names.
  last_used_.reset();
  std::optional<std::string_view> found = index->names.Find(name);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

// The changes reported keep every index in step with its directory, and a directory that is
// moved or removed drops its index; what the reports cannot show is a path that now leads to
// another directory (a directory above it moved or replaced, a filesystem mounted over it).
// Looking at the directory of the last index used settles it for the whole path: the earlier
// components led to that very directory, so they still name what they named.
bool DirIndexes::ConfirmPath() {
  if (!last_used_) return true;
  const Used used = *last_used_;
  last_used_.reset();
  struct stat st;
  if (::stat(used.dir.c_str(), &st) == 0 && st.st_dev == used.dev && st.st_ino == used.ino) {
    return true;
  }
  for (int wd : used_) Drop(wd, true);
  used_.clear();
  return false;
}

Index* DirIndexes::Build(const std::string& dir, const struct stat& st) {
  if (std::find(unwatched_devices_.begin(), unwatched_devices_.end(), st.st_dev) !=
      unwatched_devices_.end()) {
    return nullptr;
  }
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return nullptr;
  if (!ReportsEveryChange(static_cast<long>(fs.f_type))) {
    unwatched_devices_.push_back(st.st_dev);
    return nullptr;
  }
  if (by_wd_.size() >= kMaxIndexedDirs) {
    auto oldest = std::min_element(by_wd_.begin(), by_wd_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    Drop(oldest->first, true);
  }
  // The watch comes first: what changes while the directory is listed is reported, and applied
  // after the listing.
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kWatchedChanges);
  if (wd < 0) return nullptr;
  auto existing = by_wd_.find(wd);
  if (existing != by_wd_.end()) {
    // The same directory under another name: one index serves both.
    by_path_[dir] = wd;
    existing->second.last_used = ++clock_;
    return &existing->second;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    ::inotify_rm_watch(fd_, wd);
    return nullptr;
  }
  ++listings_;
  Index& index = by_wd_[wd];
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.last_used = ++clock_;
  // Most filesystems give a directory a size that grows with its entries (ext4 from 24 bytes an
  // entry for a short name, tmpfs 20): about that many names, and at most that many bytes of
  // them, get room before the listing, so that the table does not grow while it is filled.
  const auto size = static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, 16 << 20));
  index.names.Reserve(size / 32, size);
  while (dirent* e = ::readdir(d)) {
    const std::string_view entry = e->d_name;
    if (entry != "." && entry != "..") index.names.Add(entry);
  }
  ::closedir(d);
  by_path_[dir] = wd;
  Refresh();
  auto built = by_wd_.find(wd);  // the changes taken in may have dropped it again
  return built == by_wd_.end() ? nullptr : &built->second;
}

void DirIndexes::Drop(int wd, bool remove_watch) {
  if (by_wd_.erase(wd) == 0) return;
  if (remove_watch) ::inotify_rm_watch(fd_, wd);
  std::erase_if(by_path_, [wd](const auto& entry) { return entry.second == wd; });
}

void DirIndexes::DropAll() {
  for (const auto& [wd, index] : by_wd_) ::inotify_rm_watch(fd_, wd);
  by_wd_.clear();
  by_path_.clear();
}

std::optional<std::string> DirIndexes::List(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  ++listings_;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualFolded(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  ::closedir(d);
  return best;
}

// The door is single-threaded; the indexes live as long as the process.
DirIndexes& Indexes() {
  static DirIndexes* indexes = new DirIndexes;
  return *indexes;
}

}  // namespace

void BeginPathLookups() {
  Indexes().BeginPath();
}

bool ConfirmPathLookups() {
  return Indexes().ConfirmPath();
}

std::optional<std::string> FindHostName(const std::string& host_dir, std::string_view name) {
  return Indexes().Find(host_dir, name);
}

void SetDirIndexing(bool enabled) {
  Indexes().SetEnabled(enabled);
}

std::size_t DirListingsForLookups() {
  return Indexes().listings();
}

}  // namespace platform::internal
