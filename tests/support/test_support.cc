/*
 * Sets up and undoes the host state that tests depend on. The scoped classes change something the
 * whole process or host shares (environment, working directory, drive map, time zone, a mount, a
 * lock) in the constructor and put it back in the destructor, so overlapping objects of one kind
 * must end in reverse order. ForeignLock and OtherNode fork children and reap them. The free
 * functions work directly on host paths, and most setup failures end in Fail, which aborts the
 * process.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/paths.h"
#include "platform/process/delay.h"

namespace testing_support {
namespace {

constexpr unsigned kNobody = 65534;  // the user and group "nobody"

// Aborting instead of throwing lets destructors call this too. In an OtherNode child it ends only
// that child, and Wait then gives false.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "test fixture failed: %s\n", what.c_str());
  std::abort();
}

std::string EnvName(int i) {
  return std::string("ULD_DRIVE_") + static_cast<char>('A' + i);
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so
  // afterwards this string holds the real name.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/uldtest.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Fail("mkdtemp " + templ);
  path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  // Errors go to `ec`, so the destructor does not throw. A directory gets mode 0700 before the
  // increment that descends into it, which makes unreadable directories reachable as well.
  std::error_code ec;
  // Give every entry its write bit back first so that read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

ScopedDrives::ScopedDrives() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) != nullptr) saved_cwd_ = buf;
  for (int i = 0; i < 26; ++i) {
    const char* v = std::getenv(EnvName(i).c_str());
    // Remembered apart from the value, since a variable set to an empty string must come back as
    // empty, not as unset.
    had_env_[i] = v != nullptr;
    if (v) saved_env_[i] = v;
    unsetenv(EnvName(i).c_str());
  }
  platform::SetDrives(platform::DriveMap());
}

ScopedDrives::~ScopedDrives() {
  for (int i = 0; i < 26; ++i) {
    if (had_env_[i]) {
      setenv(EnvName(i).c_str(), saved_env_[i].c_str(), 1);
    } else {
      unsetenv(EnvName(i).c_str());
    }
  }
  // Has to follow the loop above: the map is rebuilt from the variables just restored.
  platform::SetDrives(platform::DriveMap::FromEnvironment());
  if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) Fail("chdir back");
}

void ScopedDrives::Map(char letter, const std::string& host_root) {
  // Setting bit 0x20 folds capitals to small letters: 'C' (0x43) becomes 'c' (0x63), index 2. Only
  // ASCII letters give an index within 0 to 25.
  int i = (letter | 0x20) - 'a';
  setenv(EnvName(i).c_str(), host_root.c_str(), 1);
  platform::SetDrives(platform::DriveMap::FromEnvironment());
}

ScopedCwd::ScopedCwd(const std::string& host_dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) Fail("getcwd");
  saved_ = buf;
  if (chdir(host_dir.c_str()) != 0) Fail("chdir " + host_dir);
}

ScopedCwd::~ScopedCwd() {
  if (chdir(saved_.c_str()) != 0) Fail("chdir back " + saved_);
}

ScopedTmpfs::ScopedTmpfs(const std::string& host_dir, std::size_t bytes) : dir_(host_dir) {
  MakeHostDir(host_dir);
  std::string options = "size=" + std::to_string(bytes);
  // Failure is not fatal here, because mounting needs privileges the test run may lack; callers
  // look at mounted().
  mounted_ = ::mount("tmpfs", host_dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
  // MNT_DETACH takes the mount out of the tree even while files on it are still open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

void FillDisk(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + host_path);
  const std::string block(4096, 'f');
  // A short write still counts as progress; the loop ends when a write stores nothing or fails.
  // The file stays, so the space remains used up.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// Record locks belong to a process and never conflict within it, so a child has to hold this one.
// It answers with one byte on `ready`, for which the constructor blocks, then keeps the lock until
// `release` reaches end of file.
ForeignLock::ForeignLock(const std::string& host_path) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) Fail("pipe");
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(host_path.c_str(), O_RDWR);
    // F_LOCK waits for a lock held elsewhere, so the constructor waits with it.
    const char ok = fd >= 0 && ::lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char byte;
    // End of file comes only when no write end is open, which is why the child closed its own copy
    // of release[1] first.
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  char ok = 'n';
  // A child that dies before answering gives end of file, which leaves `held_` false.
  held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
}

ForeignLock::~ForeignLock() {
  Release();
}

void ForeignLock::Release() {
  // Makes a second call, or the destructor after an explicit Release, do nothing.
  if (pid_ < 0) return;
  ::close(release_fd_);
  // Waiting for the child to exit means its lock is gone when Release returns.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  held_ = false;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  had_ = old != nullptr;
  if (had_) saved_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) {
    setenv("TZ", saved_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

void WriteHostFile(const std::string& host_path, std::string_view content) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  if (!out) Fail("write " + host_path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) Fail("write " + host_path);
}

std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) Fail("read " + host_path);
  std::ostringstream s;
  // An empty file sets the failbit on `s`, but str() still gives the correct empty string.
  s << in.rdbuf();
  return s.str();
}

bool HostExists(const std::string& host_path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(host_path.c_str(), &st) == 0;
}

void MakeHostDir(const std::string& host_path) {
  std::error_code ec;
  std::filesystem::create_directories(host_path, ec);
  if (ec) Fail("mkdir " + host_path);
}

void MakeHostFifo(const std::string& host_path) {
  if (::mkfifo(host_path.c_str(), 0600) != 0) Fail("mkfifo " + host_path);
}

void SetHostMode(const std::string& host_path, unsigned mode) {
  if (::chmod(host_path.c_str(), mode) != 0) Fail("chmod " + host_path);
}

void GiveToNobody(const std::string& host_path) {
  if (::chown(host_path.c_str(), kNobody, kNobody) != 0) Fail("chown " + host_path);
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

void DropRootToNobody() {
  // The user id goes last, since changing the groups needs root. As root, setuid also replaces the
  // saved id, so there is no way back.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    Fail("giving up root");
  }
}

unsigned HostMode(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) Fail("stat " + host_path);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a sticky open
  // directory gives 01777.
  return st.st_mode & 07777;
}

void SetHostMtime(const std::string& host_path, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  // Entry 0 is the access time and entry 1 the modification time; both get the same value.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, host_path.c_str(), times, 0) != 0) Fail("utimensat " + host_path);
}

std::int64_t HostMtime(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) Fail("stat " + host_path);
  return st.st_mtime;
}

OtherNode::OtherNode(const std::function<void()>& work) {
  pid_ = ::fork();
  // The parent leaves here at once, also when fork failed with -1, which Wait reports as false.
  if (pid_ != 0) return;
  // The child never returns into the test. Leaving through _exit skips destructors, so its copies
  // of the scoped objects do not delete or restore what the parent still uses.
  try {
    work();
  } catch (...) {
    ::_exit(1);
  }
  ::_exit(0);
}

OtherNode::~OtherNode() {
  Wait();
}

bool OtherNode::Wait() {
  // Covers a failed fork and a child already waited for, so only the first Wait can give true.
  if (pid_ <= 0) return false;
  int status = 0;
  const bool waited = ::waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    // Checked after `done`, so even a limit of 0 seconds gets one look.
    if (std::chrono::steady_clock::now() > give_up) return false;
    platform::Delay(10);
  }
  return true;
}

}  // namespace testing_support
