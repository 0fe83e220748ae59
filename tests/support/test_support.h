// Helpers shared by the unit and end-to-end tests: scratch directories on the host, drive maps
// pointing into them, and small file helpers. Tests above platform/ use these instead of the
// host's own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh host directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Maps drive letters for the life of the object and restores the previous process-wide map
// (and working directory) afterwards. Also sets ULD_DRIVE_<L> in the environment, so that
// child programs see the same map.
class ScopedDrives {
 public:
  ScopedDrives();
  ~ScopedDrives();
  ScopedDrives(const ScopedDrives&) = delete;
  ScopedDrives& operator=(const ScopedDrives&) = delete;

  // Maps `letter` to the host directory `host_root`.
  void Map(char letter, const std::string& host_root);

 private:
  std::string saved_cwd_;
  std::string saved_env_[26];
  bool had_env_[26] = {};
};

// Changes the host working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& host_dir);
  ~ScopedCwd();

 private:
  std::string saved_;
};

// A small tmpfs mounted on `host_dir` for the life of the object (a full disk, or a second
// filesystem under one drive). mounted() is false where mounting is not allowed; tests then skip.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& host_dir, std::size_t bytes);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Another program holding a lockf(3) lock (a process-associated fcntl record lock, as DOS
// emulators and most other programs take) on the whole of a host file, until Release or the end
// of the object.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& host_path);
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  // False when the other program could not take the lock.
  bool held() const { return held_; }
  void Release();

 private:
  int pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

// Another node: runs `work` in a child process of its own while the caller goes on, as a second
// node's door runs beside the first. Wait gives true when `work` returned (false when it threw,
// or the process died).
class OtherNode {
 public:
  explicit OtherNode(const std::function<void()>& work);
  ~OtherNode();
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  bool Wait();

 private:
  int pid_ = -1;
};

// Pins the local time zone (TZ) for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// Host file helpers for fixtures. They abort the test binary on failure (fixtures must work).
void WriteHostFile(const std::string& host_path, std::string_view content);
std::string ReadHostFile(const std::string& host_path);
bool HostExists(const std::string& host_path);
// Creates `host_path` and writes to it until its filesystem is full.
void FillDisk(const std::string& host_path);
void MakeHostDir(const std::string& host_path);
// A named pipe (FIFO) at `host_path`.
void MakeHostFifo(const std::string& host_path);
void SetHostMode(const std::string& host_path, unsigned mode);
// Makes a host file or directory belong to the unprivileged user "nobody" (65534).
void GiveToNobody(const std::string& host_path);
// True when this process runs as root. DropRootToNobody (for a child, an OtherNode) then makes it
// "nobody" for good, so that rights are checked as they are for a sysop's own user.
bool RunningAsRoot();
// Waits until `done` holds, looking every 10 ms; false when it still does not after `seconds`.
bool WaitFor(const std::function<bool()>& done, int seconds);
void DropRootToNobody();
unsigned HostMode(const std::string& host_path);
// Sets the host modification time (seconds since the epoch).
void SetHostMtime(const std::string& host_path, std::int64_t seconds);
std::int64_t HostMtime(const std::string& host_path);

}  // namespace testing_support
