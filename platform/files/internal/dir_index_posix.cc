// Directory indexes checked against the directory's own stat.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files/internal/dir_index.h"
#include "platform/files/internal/folded_names.h"
#include "platform/text/ascii.h"

namespace platform::internal {
namespace {

// More directories than a run looks names up in; past it the one unused longest goes.
constexpr std::size_t kMaxIndexedDirs = 64;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// Timestamps without nanoseconds come from a filesystem that keeps whole seconds, or two (FAT).
constexpr std::int64_t kWholeSecondStamps = 2 * kNsPerSecond;

std::int64_t Nanoseconds(const timespec& t) {
  return std::int64_t{t.tv_sec} * kNsPerSecond + t.tv_nsec;
}

std::int64_t Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// How close together two changes of a directory can be and still leave the same timestamp. The
// kernel stamps them from its coarse clock, which moves in ticks (clock_getres gives the tick);
// a filesystem that keeps whole seconds moves in seconds.
std::int64_t StampGranularity(const struct stat& st) {
  if (st.st_mtim.tv_nsec == 0) return kWholeSecondStamps;
  static const std::int64_t tick = [] {
    timespec resolution{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kNsPerSecond / 100;
    return std::max<std::int64_t>(Nanoseconds(resolution), 1);
  }();
  return tick;
}

// What a directory's own stat says of its entries: every entry created, removed or renamed in
// it moves its mtime and ctime; a path that now leads to another directory gives another device
// or inode.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  bool operator==(const DirStamp&) const = default;
};

DirStamp StampOf(const struct stat& st) {
  return DirStamp{st.st_dev, st.st_ino, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

struct Index {
  DirStamp stamp;  // the directory's stat taken before it was listed
  // False when the directory had changed too shortly before it was listed: a later change in
  // the same timestamp step would leave the stamp as it is, so the next lookup lists it again
  // (git's rule for racily clean index entries).
  bool trusted = false;
  FoldedNames names;
  std::uint64_t last_used = 0;
};

class DirIndexes {
 public:
  std::optional<std::string> Find(const std::string& dir, std::string_view name);
  void SetEnabled(bool enabled) {
    by_path_.clear();
    enabled_ = enabled;
  }
  std::size_t listings() const { return listings_; }
  // OwnDirChange's two looks at the directory.
  bool BeforeOwnChange(const std::string& dir);
  void AfterOwnChange(const std::string& dir, std::string_view added, std::string_view removed);

 private:
  // Lists `dir` into its index, made afresh; `st` is the directory's stat taken at `stat_time`,
  // before the listing. Nothing when the directory cannot be listed.
  Index* Build(const std::string& dir, const struct stat& st, std::int64_t stat_time);
  // One lookup by listing the directory, as without an index.
  std::optional<std::string> List(const std::string& dir, std::string_view name);

  bool enabled_ = true;
  std::unordered_map<std::string, Index> by_path_;
  std::uint64_t clock_ = 0;
  std::size_t listings_ = 0;
};

// Every use of an index looks at the directory first, through the very path being resolved:
// the same device, inode, mtime and ctime as when it was listed mean the same entries, whichever
// program, mount point or machine changed the directory in between. Any other answer lists the
// directory again. A lookup costs one stat(2); n lookups in a directory of m entries O(n + m).
std::optional<std::string> DirIndexes::Find(const std::string& dir, std::string_view name) {
  struct stat st;
  auto exact = [&] { return ::lstat(Join(dir, name).c_str(), &st) == 0; };
  if (!enabled_) {
    if (exact()) return std::string(name);
    return List(dir, name);
  }
  auto known = by_path_.find(dir);
  // An exact name needs no listing.
  if (known == by_path_.end() && exact()) return std::string(name);
  // The clock is read before the directory is looked at: whatever changes the directory after
  // that look is stamped no earlier than this.
  const std::int64_t stat_time = Now();
  struct stat dir_st;
  if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode)) {
    if (known != by_path_.end()) by_path_.erase(known);
    return std::nullopt;
  }
  Index* index = nullptr;
  if (known != by_path_.end()) {
    if (known->second.trusted && known->second.stamp == StampOf(dir_st)) {
      index = &known->second;
    } else if (exact()) {
      return std::string(name);
    }
  }
  if (index == nullptr) {
    index = Build(dir, dir_st, stat_time);
    if (index == nullptr) return List(dir, name);
  }
  index->last_used = ++clock_;
  std::optional<std::string_view> found = index->names.Find(name);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

Index* DirIndexes::Build(const std::string& dir, const struct stat& st, std::int64_t stat_time) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    by_path_.erase(dir);
    return nullptr;
  }
  if (by_path_.count(dir) == 0 && by_path_.size() >= kMaxIndexedDirs) {
    by_path_.erase(std::min_element(
        by_path_.begin(), by_path_.end(),
        [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; }));
  }
  ++listings_;
  Index& index = by_path_[dir];
  index.names.Clear();
  index.stamp = StampOf(st);
  // Entries change the mtime; a directory whose mtime is not older than the look at it by more
  // than a timestamp step may change again without the stamp showing it.
  index.trusted = index.stamp.mtime < stat_time - StampGranularity(st);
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
  return &index;
}

std::optional<std::string> DirIndexes::List(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  ++listings_;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualsIgnoringCase(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  ::closedir(d);
  return best;
}

bool DirIndexes::BeforeOwnChange(const std::string& dir) {
  const auto known = by_path_.find(dir);
  if (known == by_path_.end()) return false;
  struct stat st;
  if (known->second.trusted && ::stat(dir.c_str(), &st) == 0 &&
      known->second.stamp == StampOf(st)) {
    return true;
  }
  by_path_.erase(known);
  return false;
}

void DirIndexes::AfterOwnChange(const std::string& dir, std::string_view added,
                                std::string_view removed) {
  const auto known = by_path_.find(dir);
  if (known == by_path_.end()) return;
  Index& index = known->second;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || st.st_dev != index.stamp.dev ||
      st.st_ino != index.stamp.ino) {
    by_path_.erase(known);
    return;
  }
  if (added.empty() && removed.empty()) {
    // Nothing of ours changed: any change seen is someone else's.
    if (!(index.stamp == StampOf(st))) by_path_.erase(known);
    return;
  }
  if (!removed.empty()) index.names.Remove(removed);
  if (!added.empty()) index.names.Add(added);
  index.stamp = StampOf(st);
}

// The door is single-threaded; the indexes live as long as the process.
DirIndexes& Indexes() {
  static DirIndexes* indexes = new DirIndexes;
  return *indexes;
}

}  // namespace

std::optional<std::string> FindHostName(const std::string& host_dir, std::string_view name) {
  return Indexes().Find(host_dir, name);
}

OwnDirChange::OwnDirChange(std::string host_dir) : dir_(std::move(host_dir)) {
  followed_ = Indexes().BeforeOwnChange(dir_);
}

void OwnDirChange::Done(std::string_view added, std::string_view removed) {
  if (followed_) Indexes().AfterOwnChange(dir_, added, removed);
  followed_ = false;
}

void SetDirIndexing(bool enabled) {
  Indexes().SetEnabled(enabled);
}

std::size_t DirListingsForLookups() {
  return Indexes().listings();
}

}  // namespace platform::internal
