// The door's program file as the installer handles it on the host: found in host directories
// (no drive map needed), read where it lies, and replaced whole by a new file that is renamed
// over it. Nodes running the old program go on running it, and a crash leaves the old file or
// the new one under the name, never half of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace installer {

// The host path of the regular file called `name` in host directory `dir`: `dir`, a slash and
// the host name that is `name` exactly, else the smallest host name equal to it ignoring case.
// An empty `dir` is the working directory, and the path is then the bare host name; a relative
// one counts from the working directory. Nothing when no such file is there (a directory of
// that name is none) or `name` is empty.
std::optional<std::string> FindHostFile(std::string_view dir, std::string_view name);

// The absolute host path of `path` with every link, "." and ".." resolved: the file itself.
// Nothing when it does not exist.
std::optional<std::string> FullHostPath(std::string_view path);

// An existing host file opened for reading, which can be replaced by a copy with some bytes
// changed. Not copyable; closes itself when destroyed. The descriptor is close-on-exec.
class ReplaceableFile {
 public:
  ReplaceableFile() = default;
  ~ReplaceableFile();
  ReplaceableFile(const ReplaceableFile&) = delete;
  ReplaceableFile& operator=(const ReplaceableFile&) = delete;

  // Opens `host_path`, its links followed to the file itself. Fails as DOS fails to open a file
  // for writing: kFileNotFound, kPathNotFound; kAccessDenied for a directory, for a file without
  // its owner write bit (read-only), and where the file could not be replaced with its owner
  // kept (its directory takes no new file, or the file belongs to another user).
  platform::Status Open(std::string_view host_path);
  // Reads up to `count` bytes; `got` < `count` only at the end of the file.
  platform::Status Read(void* buffer, std::uint32_t count, std::uint32_t& got);
  // Positions at `offset` from the start of the file.
  platform::Status Seek(std::uint32_t offset);
  // The file's size in bytes.
  platform::Status Size(std::uint32_t& size) const;
  // Writes beside the file a new hidden file that holds the open file's bytes with the `count`
  // bytes at `offset` replaced by `bytes` (which must lie within the file: its length stays),
  // with the old file's mode, owner and group; puts it on the disk, renames it over the file's
  // name and puts the directory on the disk. On failure the new file is removed and the old one
  // is as it was. The handle goes on reading the old file.
  platform::Status ReplaceBytes(std::uint32_t offset, const void* bytes, std::uint32_t count);
  // Closes the handle; closing a closed handle is ok.
  platform::Status Close();

  bool is_open() const { return fd_ >= 0; }
  // The file's host path, links resolved.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace installer
