#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/child_program.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool IsHostDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS error for an exec that failed with `err`. A missing program is "file not found"
// while its directory exists and "path not found" when the directory is missing too, as DOS
// tells them apart.
std::int16_t StartError(int err, const std::string& host_path) {
  if (err == ENOENT) {
    const std::size_t slash = host_path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : host_path.substr(0, slash);
    return static_cast<std::int16_t>(IsHostDir(dir) ? DosError::kFileNotFound
                                                    : DosError::kPathNotFound);
  }
  return static_cast<std::int16_t>(DosErrorFromErrno(err));
}

// Marks descriptors [first, last] close-on-exec. Runs in the child between fork and exec, so
// it uses system calls only.
void MarkCloseOnExec(unsigned first, unsigned last, unsigned fallback_limit) {
  if (first > last) return;
  if (::close_range(first, last, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one descriptor at a time, up to the process's limit.
  for (unsigned fd = first; fd <= last && fd < fallback_limit; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

// Leaves exactly the descriptors in `kept` (sorted, without duplicates) open across exec.
void KeepOnlyHandles(const std::vector<int>& kept, unsigned fallback_limit) {
  unsigned next = 0;
  for (int fd : kept) {
    const auto u = static_cast<unsigned>(fd);
    if (u > next) MarkCloseOnExec(next, u - 1, fallback_limit);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    next = u + 1;
  }
  MarkCloseOnExec(next, ~0U, fallback_limit);
}

unsigned DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1U << 20));
}

// Signal dispositions of the program while a child runs, put back on destruction.
class ChildSignals {
 public:
  ChildSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child, &old_mask_);
  }
  ~ChildSignals() { Restore(); }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // What the program had before; also the child's dispositions (handlers become the default
  // at exec).
  void Restore() const {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
  sigset_t old_mask_{};
};

// Starts `host_path` and waits for it. The child reports a failed exec through a close-on-exec
// pipe: the pipe closes without data when the exec succeeded, and carries errno when it did
// not.
std::int16_t StartAndWait(const std::string& host_path, std::vector<char*>& argv,
                          std::vector<int> kept) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return kChildNotCreated;
  // The pipe must close at exec, whatever the kept list says (a named descriptor that was not
  // open may have been given to it).
  for (int end : report) kept.erase(std::remove(kept.begin(), kept.end(), end), kept.end());
  const unsigned limit = DescriptorLimit();

  ChildSignals signals;
  const pid_t pid = ::fork();
  if (pid == 0) {
    signals.Restore();
    KeepOnlyHandles(kept, limit);
    ::execv(host_path.c_str(), argv.data());
    const int err = errno;
    while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  std::int16_t result = kChildNotCreated;
  if (pid > 0) {
    int err = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result = got == static_cast<ssize_t>(sizeof err) ? StartError(err, host_path) : 0;
  }
  ::close(report[0]);
  return result;
}

}  // namespace

std::vector<std::string> SplitCommandTail(std::string_view parameters) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < parameters.size() && parameters[i] != ' ' && parameters[i] != '\t') ++i;
    if (i > start) args.emplace_back(parameters.substr(start, i - start));
  }
  return args;
}

std::int16_t HostChildStarter::Run(std::string_view program, std::string_view parameters) {
  if (program.empty()) return static_cast<std::int16_t>(DosError::kFileNotFound);
  std::string host_path;
  const Status resolved = ResolvePath(program, host_path);
  if (!resolved.ok()) return static_cast<std::int16_t>(resolved.code());

  std::vector<std::string> args = SplitCommandTail(parameters);
  args.insert(args.begin(), host_path);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<int> kept = {0, 1, 2};
  for (int fd : options_.inherited_handles) {
    if (fd >= 0) kept.push_back(fd);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

  if (options_.before_start) options_.before_start();
  const std::int16_t result = StartAndWait(host_path, argv, std::move(kept));
  if (options_.after_return) options_.after_return();
  return result;
}

std::string CommandShell() {
  const std::string comspec = GetEnv("COMSPEC").value_or("");
  if (!comspec.empty()) return comspec;
  const std::string shell = GetEnv("SHELL").value_or("");
  // SHELL is a host path; the starter takes DOS paths.
  if (!shell.empty() && shell.front() == '/') {
    if (auto dos = Drives().ToDos(shell)) return *dos;
  }
  return shell;
}

}  // namespace platform
