#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/peer_program.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A peer told to stop has this long before it is killed: lrzsz cancels and ends at once, and
// the door kills uldzm itself 5 s after passing on a hang-up.
constexpr auto kKillGrace = std::chrono::seconds(2);
// After the caller hung up, what the caller sent last (a final acknowledgement) is left this
// long for the peer to read before it is stopped.
constexpr auto kDrainGrace = std::chrono::seconds(1);

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads what is there; the count, 0 at the end, -1 on an error other than EINTR/EAGAIN.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void CloseIf(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Bytes that arrived on `fd` and nobody has read yet; 0 when that cannot be told.
int Unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

}  // namespace

PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& cwd, int line,
                LineFilter* filter, Clock::time_point deadline, bool (*stop)()) {
  PeerRun run;
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    run.report = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  // With a filter the peer talks to our end of a socket pair, and we relay.
  int pair[2] = {-1, -1};
  if (filter != nullptr && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    run.report = std::string("no socket pair: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return run;
  }
  const int peer_line = filter != nullptr ? pair[1] : line;

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. A peer must not outlive us on the line
    // (killed outright, we could not stop it): it is stopped as it would be on a deadline.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    if (::dup2(peer_line, 0) < 0 || ::dup2(peer_line, 1) < 0 || ::dup2(report[1], 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    const char text[] = "cannot start the peer program\n";
    ssize_t ignored = ::write(2, text, sizeof text - 1);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  if (filter != nullptr) ::close(pair[1]);
  if (pid < 0) {
    run.report = std::string("cannot fork: ") + std::strerror(errno);
    ::close(report[0]);
    if (filter != nullptr) ::close(pair[0]);
    return run;
  }
  run.started = true;

  int report_fd = report[0];
  int peer_fd = filter != nullptr ? pair[0] : -1;
  bool line_open = filter != nullptr;
  bool exited = false;
  int wait_status = 0;
  bool stopped = false;
  Clock::time_point kill_at{};
  // Without a filter the peer reads the line itself; we only watch for its end (hang-up).
  bool watch_line = filter == nullptr;
  std::optional<Clock::time_point> hung_up_at;
  char buffer[16384];

  while (!exited || report_fd >= 0 || peer_fd >= 0) {
    if (!exited) {
      const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
      if (done == pid) exited = true;
    }
    if (exited && report_fd < 0) {
      // The peer is gone: what it said last still goes out; its end is closed.
      if (peer_fd >= 0) {
        ssize_t n;
        while ((n = ReadSome(peer_fd, buffer, sizeof buffer)) > 0) {
          if (!WriteAll(line, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        }
        CloseIf(peer_fd);
      }
      break;
    }
    const Clock::time_point now = Clock::now();
    const bool asked = stop != nullptr && stop();
    const bool line_gone = hung_up_at && (Unread(line) == 0 || now >= *hung_up_at + kDrainGrace);
    if (!exited && !stopped && line_gone) {
      ::kill(pid, SIGTERM);
      stopped = true;
      kill_at = now + kKillGrace;
    } else if (!exited && !stopped && (now >= deadline || asked)) {
      ::kill(pid, SIGTERM);
      stopped = true;
      run.deadline_passed = !asked;
      kill_at = now + kKillGrace;
    } else if (!exited && stopped && now >= kill_at) {
      ::kill(pid, SIGKILL);
    }

    pollfd fds[4];
    nfds_t count = 0;
    int report_at = -1, peer_at = -1, line_at = -1, watch_at = -1;
    if (report_fd >= 0) {
      report_at = static_cast<int>(count);
      fds[count++] = {report_fd, POLLIN, 0};
    }
    if (peer_fd >= 0) {
      peer_at = static_cast<int>(count);
      fds[count++] = {peer_fd, POLLIN, 0};
    }
    if (line_open && peer_fd >= 0) {
      line_at = static_cast<int>(count);
      fds[count++] = {line, POLLIN, 0};
    }
    if (watch_line && !exited) {
      watch_at = static_cast<int>(count);
      fds[count++] = {line, POLLRDHUP, 0};
    }
    // Short waits: the child's end is noticed by waitpid, the deadline by the clock.
    if (::poll(fds, count, 100) < 0 && errno != EINTR) break;

    if (watch_at >= 0 && (fds[watch_at].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      // Carrier lost, or the caller closed the connection: the peer would wait out its
      // time-outs (minutes with lrzsz) for a caller who has gone.
      watch_line = false;
      run.line_ended = true;
      hung_up_at = Clock::now();
    }
    if (report_at >= 0 && fds[report_at].revents != 0) {
      const ssize_t n = ReadSome(report_fd, buffer, sizeof buffer);
      if (n > 0) {
        run.report.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        CloseIf(report_fd);
      }
    }
    if (peer_at >= 0 && fds[peer_at].revents != 0) {
      const ssize_t n = ReadSome(peer_fd, buffer, sizeof buffer);
      if (n > 0) {
        // A caller who has gone does not stop the peer: it finds out by itself.
        WriteAll(line, std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        CloseIf(peer_fd);
      }
    }
    if (line_at >= 0 && fds[line_at].revents != 0 && peer_fd >= 0) {
      const ssize_t n = ReadSome(line, buffer, sizeof buffer);
      if (n > 0) {
        const std::string passed =
            filter->Pass(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!WriteAll(peer_fd, passed)) CloseIf(peer_fd);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // Carrier lost: the peer sees the end of its input, and is stopped, since it would
        // otherwise wait out its time-outs for a caller who has gone.
        WriteAll(peer_fd, filter->Flush());
        ::shutdown(peer_fd, SHUT_WR);
        line_open = false;
        run.line_ended = true;
        if (!exited && !stopped) {
          ::kill(pid, SIGTERM);
          stopped = true;
          kill_at = Clock::now() + kKillGrace;
        }
      }
    }
  }
  CloseIf(peer_fd);
  CloseIf(report_fd);
  if (!exited) {
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(wait_status)) run.exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) run.end_signal = WTERMSIG(wait_status);
  return run;
}

}  // namespace platform
