#include "common/file_utils.h"

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "common/text.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace common {
namespace {

enum class Replace { kAllowed, kNever };

// The copy behind CopyFile and MoveFile; with Replace::kNever an existing target makes it fail
// without touching that target (and the copy is on the disk, name and all, before it reports
// success, since a move deletes the source next).
bool CopyWithDate(std::string_view source, std::string_view target, Replace replace) {
  source = Cut(source, kMaxPath);
  target = Cut(target, kMaxPath);
  // A file copied onto itself would be emptied by the create before a byte is read.
  if (platform::SameFile(source, target)) return false;

  // A full block when memory allows, else the largest block that can be had.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint32_t size = kCopyBlock;
  for (; size > 0; size /= 2) {
    buffer.reset(new (std::nothrow) std::uint8_t[size]);
    if (buffer) break;
  }
  if (!buffer) return false;

  platform::DosFile in;
  if (!in.Open(source, platform::OpenMode::kReadWrite).ok()) return false;
  platform::DosFile out;
  platform::Status created =
      replace == Replace::kNever ? out.CreateNew(target) : out.Create(target);
  if (!created.ok()) return false;

  auto abandon = [&] {
    in.Close();
    out.Close();
    DeleteFile(target);
    return false;
  };
  for (;;) {
    std::uint32_t got = 0;
    if (!in.Read(buffer.get(), size, got).ok()) return abandon();
    std::uint32_t written = 0;
    if (!out.Write(buffer.get(), got, written).ok() || written < got) return abandon();
    if (got < size) break;
  }
  std::uint32_t stamp = 0;
  if (in.GetTime(stamp).ok()) out.SetTime(stamp);
  in.Close();
  const bool durable = replace == Replace::kNever;
  if ((durable && !out.Sync().ok()) || !out.Close().ok() ||
      (durable && !platform::SyncDirectoryOf(target).ok())) {
    out.Close();
    DeleteFile(target);
    return false;
  }
  return true;
}

// The drive of a path ("C:"), or the current drive when the path names none.
std::string DriveOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  std::string dir;
  if (!platform::CurrentDir(dir).ok() || dir.size() < 2) return {};
  return dir.substr(0, 2);
}

}  // namespace

bool DeleteFile(std::string_view name) {
  name = Cut(name, kMaxPath);
  platform::DosFile file;
  if (!file.Open(name, platform::OpenMode::kReadWrite).ok()) return false;
  file.Close();
  return platform::EraseFile(name).ok();
}

bool CopyFile(std::string_view source, std::string_view target) {
  return CopyWithDate(source, target, Replace::kAllowed);
}

bool MoveFile(std::string_view source, std::string_view target) {
  source = Cut(source, kMaxPath);
  target = Cut(target, kMaxPath);
  std::string source_drive = DriveOf(source);
  std::string target_drive = DriveOf(target);
  if (source_drive == target_drive) {
    std::string from(source);
    std::string to(target);
    if (from.size() < 2 || from[1] != ':') from = source_drive + from;
    if (to.size() < 2 || to[1] != ':') to = target_drive + to;
    if (!platform::RenameFile(from, to).ok()) return false;
    // The new name is on the disk before the move is reported; the old one's removal too.
    platform::SyncDirectoryOf(to);
    platform::SyncDirectoryOf(from);
    return true;
  }
  if (!CopyWithDate(source, target, Replace::kNever)) return false;
  if (DeleteFile(source)) {
    platform::SyncDirectoryOf(source);
    return true;
  }
  DeleteFile(target);
  return false;
}

std::string StripBackslash(std::string_view path) {
  if (path.size() > 1 && path[path.size() - 2] == ':') return std::string(path);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

bool AppendTextLine(std::string_view name, std::string_view line) {
  return AppendTextLine(name, line, {});
}

bool HasTextLineAt(std::string_view name, std::uint32_t at, std::string_view line) {
  platform::DosFile file;
  if (!file.Open(name, platform::OpenMode::kRead).ok() || !file.Seek(at).ok()) return false;
  std::string expected(line);
  expected += "\r\n";
  std::string found(expected.size(), '\0');
  std::uint32_t got = 0;
  return file.Read(found.data(), static_cast<std::uint32_t>(found.size()), got).ok() &&
         got == found.size() && found == expected;
}

bool AppendTextLine(std::string_view name, std::string_view line,
                    const std::function<bool(std::uint32_t at)>& before_write) {
  platform::DosFile file;
  bool created = false;
  platform::Status st = file.Open(name, platform::OpenMode::kReadAppend);
  if (!st.ok()) {
    if (st.error() != platform::DosError::kFileNotFound) return false;
    st = file.CreateNew(name);
    created = st.ok();
    // Another node may have created it in the meantime.
    if (!st.ok() && !(st.error() == platform::DosError::kFileExists &&
                      file.Open(name, platform::OpenMode::kReadAppend).ok())) {
      return false;
    }
  }
  // Nodes and other programs that lock the file take turns; until the lock is ours its end may
  // still move.
  if (!file.LockExclusive().ok()) return false;
  std::uint32_t size = 0;
  if (!file.Size(size).ok()) return false;

  // A file ending in character 26 ends there for every reader: the line takes its place.
  bool end_mark = false;
  if (size > 0) {
    char last = 0;
    std::uint32_t got = 0;
    end_mark =
        file.Seek(size - 1).ok() && file.Read(&last, 1, got).ok() && got == 1 && last == kEndOfFile;
  }
  const std::uint32_t base = end_mark ? size - 1 : size;
  if (before_write && !before_write(base)) return false;
  if (end_mark && !file.TruncateAt(base).ok()) return false;

  std::string text(line);
  text += "\r\n";
  std::uint32_t written = 0;
  bool ok = file.Write(text.data(), static_cast<std::uint32_t>(text.size()), written).ok() &&
            written == text.size() && file.Sync().ok();
  if (!ok) {
    // Whole or absent: the file goes back to what it was.
    file.TruncateAt(base);
    if (end_mark) {
      const char mark = kEndOfFile;
      file.Write(&mark, 1, written);
    }
    file.Sync();
  }
  ok = file.Close().ok() && ok;
  if (created) platform::SyncDirectoryOf(name);
  return ok;
}

std::uint32_t SizeOfFile(std::string_view name) {
  std::uint32_t size = 0;
  if (!platform::OpenedFileSize(Cut(name, kMaxPath), size).ok()) return 0;
  return size;
}

std::vector<std::uint32_t> SizesOfFiles(const std::vector<std::string>& paths) {
  std::vector<std::optional<std::uint32_t>> quick(paths.size());
  // Paths that begin at a drive's root, by the directory they name (up to and with the last
  // backslash): (the path's index, its name in the directory). The rest are sized one by one.
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> by_directory;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view path = Cut(paths[i], kMaxPath);
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') continue;
    const std::size_t cut = path.rfind('\\') + 1;
    by_directory[std::string(path.substr(0, cut))].emplace_back(i, path.substr(cut));
  }
  for (const auto& [directory, files] : by_directory) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.second);
    const std::vector<std::optional<std::uint32_t>> sizes =
        platform::QuickFileSizes(directory, names);
    for (std::size_t k = 0; k < files.size(); ++k) quick[files[k].first] = sizes[k];
  }
  std::vector<std::uint32_t> sizes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    sizes[i] = quick[i] ? *quick[i] : SizeOfFile(paths[i]);
  }
  return sizes;
}

}  // namespace common
