#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files/paths.h"
#include "platform/process/child_program.h"
#include "platform/process/delay.h"
#include "platform/process/environment.h"
#include "platform/process/signals.h"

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

// Signal dispositions of the program while a child runs, put back on destruction. SIGINT and
// SIGQUIT are ignored here, as system(3) does. SIGHUP and SIGTERM are held back except while
// the program waits (WaitForChild), so that one cannot slip in between looking at the flags and
// waiting.
class ChildSignals {
 public:
  ChildSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &held, &old_mask_);
    wait_mask_ = old_mask_;
    sigaddset(&wait_mask_, SIGCHLD);
  }
  ~ChildSignals() {
    RestoreDispositions();
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // In the child, between fork and exec (system calls only): the signals as a program expects
  // to find them. What the program ignored stays ignored, except SIGPIPE, which the door
  // ignores for itself only; every handled signal gets its default action already now, so
  // that a stop sent before the exec is not lost in a handler that the exec drops. Then
  // SIGTERM is asked for when the door dies (killed outright, its child would run on with
  // nobody to wait for it), and the signals held back are let through.
  void PrepareChild(pid_t door) const {
    RestoreDispositions();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGPIPE, &dfl, nullptr);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
      struct sigaction found {};
      if (::sigaction(sig, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
        ::sigaction(sig, &dfl, nullptr);
      }
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != door) ::_exit(127);  // the door died before the request was made
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }

  // The mask while the program waits for the child: what it was before, SIGCHLD held back.
  const sigset_t& wait_mask() const { return wait_mask_; }

 private:
  void RestoreDispositions() const {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }

  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
  sigset_t old_mask_{};
  sigset_t wait_mask_{};
};

// How long a child has to end after it was told to, before it is killed.
std::chrono::milliseconds StopGrace() {
  return std::chrono::milliseconds(FixedWait("ULD_TEST_STOP_GRACE_MS", 5000));
}
// Without a pidfd (kernels before 5.3) the wait looks at the child this often.
constexpr int kPollWithoutPidfdMs = 50;

// Waits until the child has ended. The door's signals reach it: after a hang-up the child gets
// SIGHUP (it drives the line the caller has left), after a stop SIGTERM; a child that is still
// there StopGrace() after the first of them is killed. The signals are let through only inside
// ppoll, which they interrupt.
// The child's standard error on its way through: relayed to the program's own as it comes, its
// last line kept.
class ErrorRelay {
 public:
  static constexpr std::size_t kLongestLine = 200;

  explicit ErrorRelay(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  // Reads what is there without waiting; false once the pipe has ended.
  bool Pump() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(STDERR_FILENO, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // our own standard error gone: the line is still kept
        done += w;
      }
      for (ssize_t i = 0; i < n; ++i) Take(buf[i]);
    }
  }
  std::string LastLine() const { return current_.empty() ? last_ : current_; }

 private:
  void Take(char c) {
    if (c == '\n' || c == '\r') {
      if (!current_.empty()) last_ = current_;
      current_.clear();
    } else if (current_.size() < kLongestLine) {
      current_ += c;
    }
  }

  int fd_;
  std::string current_;
  std::string last_;
};

// The child's wait status. `relay` (may be null) is read while the child runs.
int WaitForChild(pid_t pid, const sigset_t& wait_mask, ErrorRelay* relay) {
  // Readable once the child has ended; close-on-exec. Called directly: not every C library
  // has a wrapper.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool hangup_passed = false;
  bool stop_passed = false;
  bool killed = false;
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  int status = 0;
  // With a pidfd the child is reaped once, when the pidfd says it has ended; without one it is
  // looked for at every turn.
  bool may_have_ended = pidfd < 0;
  for (;;) {
    if (may_have_ended) {
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) break;
    }
    if (HangupSignalled() && !hangup_passed) {
      ::kill(pid, SIGHUP);
      hangup_passed = true;
    }
    if (StopSignalled() && !stop_passed) {
      ::kill(pid, SIGTERM);
      stop_passed = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if ((hangup_passed || stop_passed) && !kill_at) kill_at = now + StopGrace();
    if (kill_at && !killed && now >= *kill_at) {
      ::kill(pid, SIGKILL);
      killed = true;
    }

    long timeout_ms = -1;  // until something happens
    if (kill_at && !killed) {
      timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(*kill_at - now).count();
    }
    if (pidfd < 0 && (timeout_ms < 0 || timeout_ms > kPollWithoutPidfdMs)) {
      timeout_ms = kPollWithoutPidfdMs;
    }
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    pollfd watched[2];
    nfds_t count = 0;
    if (pidfd >= 0) watched[count++] = pollfd{pidfd, POLLIN, 0};
    if (relay != nullptr) watched[count++] = pollfd{relay->fd(), POLLIN, 0};
    const int ready = ::ppoll(count > 0 ? watched : nullptr, count,
                              timeout_ms < 0 ? nullptr : &timeout, &wait_mask);
    if (pidfd < 0 || (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)) {
      may_have_ended = true;
    }
    // A pipe that has ended (the child and all it started closed it) is watched no more.
    if (relay != nullptr && !relay->Pump()) relay = nullptr;
  }
  if (relay != nullptr) relay->Pump();  // what the child wrote last
  if (pidfd >= 0) ::close(pidfd);
  return status;
}

// Starts `host_path` and waits for it. The child reports a failed exec through a close-on-exec
// pipe: the pipe closes without data when the exec succeeded, and carries errno when it did
// not.
std::int16_t StartAndWait(const std::string& host_path, std::vector<char*>& argv,
                          std::vector<int> kept, bool keep_error_line,
                          ChildStarter::End& child_end) {
  child_end = {};
  // The child's standard error through a pipe, when its last line is wanted.
  int error_pipe[2] = {-1, -1};
  if (keep_error_line && ::pipe2(error_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_pipe[0] = error_pipe[1] = -1;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return kChildNotCreated;
  // The pipe must close at exec, whatever the kept list says (a named descriptor that was not
  // open may have been given to it).
  for (int end : report) kept.erase(std::remove(kept.begin(), kept.end(), end), kept.end());
  const unsigned limit = DescriptorLimit();

  ChildSignals signals;
  const pid_t door = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    signals.PrepareChild(door);
    if (error_pipe[1] >= 0) {
      // Blocking for the child, as a standard error normally is.
      ::fcntl(error_pipe[1], F_SETFL, 0);
      ::dup2(error_pipe[1], STDERR_FILENO);
    }
    KeepOnlyHandles(kept, limit);
    ::execv(host_path.c_str(), argv.data());
    const int err = errno;
    while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  if (error_pipe[1] >= 0) ::close(error_pipe[1]);
  std::optional<ErrorRelay> relay;
  if (error_pipe[0] >= 0) relay.emplace(error_pipe[0]);
  std::int16_t result = kChildNotCreated;
  if (pid > 0) {
    int err = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    const int status = WaitForChild(pid, signals.wait_mask(), relay ? &*relay : nullptr);
    result = got == static_cast<ssize_t>(sizeof err) ? StartError(err, host_path) : 0;
    if (result == 0) {
      child_end.known = WIFEXITED(status) || WIFSIGNALED(status);
      child_end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      child_end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      if (relay) child_end.last_error_line = relay->LastLine();
    }
  }
  ::close(report[0]);
  if (error_pipe[0] >= 0) ::close(error_pipe[0]);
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
  last_end_ = {};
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
  const std::int16_t result =
      StartAndWait(host_path, argv, std::move(kept), keep_error_line_, last_end_);
  if (options_.after_return) options_.after_return();
  return result;
}

std::string CommandShell() {
  std::string shell = GetEnv("COMSPEC").value_or("");
  if (shell.empty()) shell = GetEnv("SHELL").value_or("");
  return NameHostPath(shell);
}

}  // namespace platform
