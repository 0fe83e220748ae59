#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "uldzm/peer_program.h"

namespace uldzm {
namespace {

using Clock = std::chrono::steady_clock;

// A peer told to stop has this long before it is killed: lrzsz cancels and ends at once, and
// the door kills uldzm itself 5 s after passing on a hang-up.
constexpr auto kKillGrace = std::chrono::seconds(2);
// After the caller hung up, what the caller sent last (a final acknowledgement) is left this
// long for the peer to read before it is stopped.
constexpr auto kDrainGrace = std::chrono::seconds(1);
// While that is read, the pipe is looked at this often.
constexpr auto kDrainLook = std::chrono::milliseconds(20);
// The longest sleep: stop requests (signal flags) are looked at this often, and without a pidfd
// (kernels before 5.3) the peer's end too.
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// One read of the line: an upload moves in blocks this large when the caller's side keeps up.
constexpr std::size_t kBlock = 256 * 1024;
// The pipe to the peer holds this much, so that a fast line seldom waits for the peer to read;
// so does the report's, so that the peer never waits for us to read what it says.
constexpr int kPipeBytes = 1024 * 1024;
// While the peer has this much in its pipe still to read, the line is left to gather more for
// up to kGather: one read then takes what many small writes of the caller's program brought,
// instead of a wake-up for each.
constexpr int kPlenty = 256 * 1024;
constexpr auto kGather = std::chrono::milliseconds(2);
// A read of the line that brought this much is a transfer's data, not a header or an answer:
// the line then rests for kRest before it is read again, so that a caller's program writing
// in small pieces (sz: a KiB at a time) costs a wake-up every half millisecond at most
// instead of one for each piece. Longer would hold the caller's program back: a local socket
// takes its writes of a KiB only about 90 at a time, under a millisecond of a fast line.
constexpr ssize_t kStreaming = 1024;
constexpr auto kRest = std::chrono::microseconds(500);
// While the peer runs, what it says is read this often (and when it ends): its progress lines
// come every few KiB, and need no wake-up of their own.
constexpr auto kReportLook = std::chrono::milliseconds(100);

// Reads what is there; the count, 0 at the end, -1 on an error other than EINTR.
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

// ZMODEM's first byte of a header (ZPAD) or of an escape and a cancel (ZDLE, Ctrl-X).
bool HasZmodemByte(std::string_view bytes) {
  return bytes.find_first_of(std::string_view("*\x18", 2)) != std::string_view::npos;
}

// What the peer says on standard error, as a terminal would keep it: a piece of text that ends
// in a CR of its own (not CR LF) is rewritten in place by what follows, and is left out. lrzsz's
// progress (a line for every KiB sent, megabytes in a long transfer) is never kept; the lines
// that stay (file names, totals, errors) all end in LF.
class ReportText {
 public:
  explicit ReportText(std::string& text) : text_(text) {}

  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (cr_pending_) {
        cr_pending_ = false;
        if (bytes.front() == '\n') {
          text_ += '\r';
        } else {
          text_.resize(piece_start_);  // rewritten in place
        }
      }
      const std::size_t end = bytes.find_first_of("\r\n");
      text_.append(bytes.substr(0, end));
      if (end == std::string_view::npos) return;
      if (bytes[end] == '\n') {
        text_ += '\n';
        piece_start_ = text_.size();
      } else {
        cr_pending_ = true;
      }
      bytes.remove_prefix(end + 1);
    }
  }

  // At the end: a last CR stays.
  void Finish() {
    if (cr_pending_) text_ += '\r';
    cr_pending_ = false;
  }

 private:
  std::string& text_;
  std::size_t piece_start_ = 0;  // where the piece being written began
  bool cr_pending_ = false;      // a CR came last; the next byte tells whether it ends a line
};

}  // namespace

bool CanRun(const std::string& program) {
  const auto executable = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) return executable(program);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (executable((dir.empty() ? std::string(".") : dir) + "/" + program)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

bool WriteToLine(int line, std::string_view bytes) {
  constexpr int kStallMs = 5000;  // a caller who takes nothing for this long is not waited for
  while (!bytes.empty()) {
    const ssize_t n = ::write(line, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{line, POLLOUT, 0};
      if (::poll(&out, 1, kStallMs) > 0 && (out.revents & POLLOUT) != 0) continue;
    }
    return false;
  }
  return true;
}

PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& cwd, int line,
                LineFilter* filter, Clock::time_point deadline, bool (*stop)(),
                const PeerStart& start) {
  PeerRun run;
  int report[2] = {-1, -1};
  // The peer's input: a pipe, [1] ours, [0] the peer's.
  int input[2] = {-1, -1};
  // With its output relayed, what it says comes through a pipe of its own ([0] ours): a pipe
  // moves a block for less than a socket does.
  int said[2] = {-1, -1};
  const bool made = ::pipe2(report, O_CLOEXEC) == 0 && ::pipe2(input, O_CLOEXEC) == 0 &&
                    (!start.relay_output || ::pipe2(said, O_CLOEXEC) == 0);
  if (!made) {
    run.report = std::string("no pipe: ") + std::strerror(errno);
    for (int fd : {report[0], report[1], input[0], input[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return run;
  }
  const int ours = input[1];
  const int theirs = input[0];
  // A smaller buffer only costs more wake-ups.
  ::fcntl(ours, F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(report[1], F_SETPIPE_SZ, kPipeBytes);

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
    if (::dup2(theirs, 0) < 0 || ::dup2(start.relay_output ? said[1] : line, 1) < 0 ||
        ::dup2(report[1], 2) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    const char text[] = "cannot start the peer program\n";
    ssize_t ignored = ::write(2, text, sizeof text - 1);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  if (said[1] >= 0) ::close(said[1]);
  if (pid < 0) {
    run.report = std::string("cannot fork: ") + std::strerror(errno);
    for (int fd : {report[0], input[0], input[1], said[0]}) {
      if (fd >= 0) ::close(fd);
    }
    return run;
  }
  run.started = true;
  std::string buffer(kBlock, '\0');
  // The read end of a plain peer's pipe stays ours as well: what the peer never read is taken
  // back when it has ended. A relayed peer is the last on the line: its pipe is its alone.
  int taken_back = -1;
  if (start.relay_output) {
    ::close(theirs);
  } else {
    taken_back = theirs;
  }
  int to_peer = ours;
  // Our end alone waits for nothing; the read end shares its mode with the peer's input, which
  // stays blocking as lrzsz expects.
  ::fcntl(to_peer, F_SETFL, ::fcntl(to_peer, F_GETFL) | O_NONBLOCK);
  // What the peer has still to read of what we gave it.
  auto queued = [&] {
    int count = 0;
    return ::ioctl(to_peer, FIONREAD, &count) == 0 ? count : 0;
  };
  // With its output relayed: what the peer says goes to the line. Should this process die, the
  // peer's next write fails and ends it, as the relay's end does.
  int says = said[0];
  if (says >= 0) ::fcntl(says, F_SETFL, ::fcntl(says, F_GETFL) | O_NONBLOCK);
  auto relay_output = [&] {
    const ssize_t n = ReadSome(says, buffer.data(), buffer.size());
    if (n > 0) {
      // A caller who has gone does not stop the peer: it finds out by itself.
      WriteToLine(line, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      CloseIf(says);
    }
  };
  // Readable once the peer has ended; close-on-exec. Called directly: not every C library has a
  // wrapper.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  int report_fd = report[0];
  // Read without waiting while the peer runs; the write end, the peer's, is not affected.
  ::fcntl(report_fd, F_SETFL, ::fcntl(report_fd, F_GETFL) | O_NONBLOCK);
  Clock::time_point report_read_at{};
  bool wrote = false;  // to the peer since its pipe was last looked at
  bool line_open = true;
  bool exited = false;
  int wait_status = 0;
  bool stopped = false;
  Clock::time_point kill_at{};
  std::optional<Clock::time_point> hung_up_at;
  const Clock::time_point started_at = Clock::now();
  bool answered = start.answer_within == Clock::duration::zero();
  std::optional<Clock::time_point> heard_at;  // the caller's first byte of ZMODEM
  Clock::time_point line_rests_until{};       // data is streaming in: the line is read again then
  std::string pending;                        // for the peer, not yet in the pipe
  std::size_t pending_from = 0;

  auto take_in = [&](std::string_view bytes) {
    if (!heard_at && HasZmodemByte(bytes)) {
      heard_at = Clock::now();
      answered = true;
    }
    if (pending_from == pending.size()) {
      pending.clear();
      pending_from = 0;
    }
    if (filter != nullptr) {
      filter->Pass(bytes, pending);
    } else {
      pending.append(bytes);
    }
  };
  // Writes what it can of `pending` to the peer without waiting.
  auto feed_peer = [&] {
    if (to_peer < 0 || pending_from == pending.size()) return;
    const char* const from = pending.data() + pending_from;
    const std::size_t size = pending.size() - pending_from;
    // A peer that has gone is an error here (SIGPIPE is ignored), not a signal.
    const ssize_t n = ::write(to_peer, from, size);
    if (n > 0) {
      pending_from += static_cast<std::size_t>(n);
      wrote = true;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      CloseIf(to_peer);  // the peer has closed its input: nothing more goes to it
      pending.clear();
      pending_from = 0;
    }
  };
  auto stop_peer = [&](Clock::time_point now) {
    ::kill(pid, SIGTERM);
    stopped = true;
    kill_at = now + kKillGrace;
  };
  auto reap = [&] {
    if (!exited && ::waitpid(pid, &wait_status, WNOHANG) == pid) exited = true;
  };
  if (!start.input.empty()) take_in(start.input);

  ReportText report_text(run.report);
  auto read_report = [&](bool to_end) {
    while (report_fd >= 0) {
      const ssize_t n = ReadSome(report_fd, buffer.data(), buffer.size());
      if (n > 0) {
        report_text.Append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        CloseIf(report_fd);
      } else if (to_end) {
        // Someone the peer started may still hold it: waited for, as long as it is open.
        pollfd p{report_fd, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        CloseIf(report_fd);
      }
      return;
    }
  };

  while (!exited) {
    const Clock::time_point now = Clock::now();
    const bool asked = stop != nullptr && stop();
    const bool drained =
        hung_up_at && pending_from == pending.size() && (to_peer < 0 || Unread(to_peer) == 0);
    const bool line_gone = hung_up_at && (drained || now >= *hung_up_at + kDrainGrace);
    if (!stopped && line_gone) {
      stop_peer(now);
    } else if (!stopped && (now >= deadline || asked)) {
      stop_peer(now);
      run.deadline_passed = !asked;
    } else if (!stopped && !answered && now >= started_at + start.answer_within) {
      stop_peer(now);
      run.unanswered = true;
    } else if (stopped && now >= kill_at) {
      ::kill(pid, SIGKILL);
    }
    if (now >= report_read_at + kReportLook) {
      read_report(false);
      report_read_at = now;
    }

    const bool holding = pending_from < pending.size();
    // The peer has plenty to read, or data is streaming in: the line gathers more meanwhile.
    bool gather = false;
    if (wrote && !holding && line_open && to_peer >= 0) {
      gather = queued() >= kPlenty;
      wrote = gather;
    }
    const bool resting = now < line_rests_until;
    pollfd fds[4];
    nfds_t count = 0;
    int line_at = -1, peer_at = -1, end_at = -1, says_at = -1;
    if (says >= 0) {
      says_at = static_cast<int>(count);
      fds[count++] = {says, POLLIN, 0};
    }
    if (pidfd >= 0) {
      end_at = static_cast<int>(count);
      fds[count++] = {pidfd, POLLIN, 0};
    }
    if (holding && to_peer >= 0) {
      peer_at = static_cast<int>(count);
      fds[count++] = {to_peer, POLLOUT, 0};
    }
    // The line is read only while the peer has room: a peer that does not read holds the
    // caller back.
    if (line_open && !holding && !gather && !resting) {
      line_at = static_cast<int>(count);
      fds[count++] = {line, POLLIN | POLLRDHUP, 0};
    }
    Clock::duration wait =
        std::min<Clock::duration>(kLongestWait, report_read_at + kReportLook - now);
    if (gather) wait = std::min<Clock::duration>(wait, kGather);
    if (resting) wait = std::min<Clock::duration>(wait, line_rests_until - now);
    if (hung_up_at) wait = std::min<Clock::duration>(wait, kDrainLook);
    if (!stopped) wait = std::min<Clock::duration>(wait, deadline - now);
    if (!stopped && !answered) {
      wait = std::min<Clock::duration>(wait, started_at + start.answer_within - now);
    }
    if (stopped) wait = std::min<Clock::duration>(wait, kill_at - now);
    const long long wait_ns =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
    const timespec timeout{static_cast<time_t>(wait_ns / 1000000000),
                           static_cast<long>(wait_ns % 1000000000)};
    const int ready = ::ppoll(fds, count, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    if (pidfd < 0 || (end_at >= 0 && fds[end_at].revents != 0)) reap();
    if (ready <= 0) continue;

    if (says_at >= 0 && fds[says_at].revents != 0) relay_output();
    if (peer_at >= 0 && fds[peer_at].revents != 0) feed_peer();
    if (line_at >= 0 && fds[line_at].revents != 0) {
      const ssize_t n = ReadSome(line, buffer.data(), buffer.size());
      if (n > 0) {
        take_in(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        feed_peer();  // the pipe has room as a rule: no wait for the next wake-up
        if (n >= kStreaming) line_rests_until = Clock::now() + kRest;
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // Carrier lost, or the caller closed the connection: the peer gets what came last and
        // is then stopped, since it would otherwise wait out its time-outs (minutes with
        // lrzsz) for a caller who has gone.
        if (filter != nullptr) filter->Flush(pending);
        line_open = false;
        run.line_ended = true;
        hung_up_at = Clock::now();
      }
    }
    if (to_peer < 0 && pending_from < pending.size()) {
      pending.clear();
      pending_from = 0;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (!exited) {
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (heard_at) run.answered_for = Clock::now() - *heard_at;
  read_report(true);  // what the peer said last
  report_text.Finish();
  CloseIf(report_fd);
  // What it said last still goes out.
  while (says >= 0) relay_output();
  // What the peer left in its pipe and what never got there belong to whoever reads next.
  for (int left = taken_back >= 0 ? Unread(taken_back) : 0; left > 0; left = Unread(taken_back)) {
    const ssize_t n = ReadSome(taken_back, buffer.data(),
                               std::min(buffer.size(), static_cast<std::size_t>(left)));
    if (n <= 0) break;
    run.unread.append(buffer.data(), static_cast<std::size_t>(n));
  }
  run.unread.append(pending, pending_from);
  if (to_peer >= 0) ::close(to_peer);
  if (taken_back >= 0) ::close(taken_back);
  if (WIFEXITED(wait_status)) run.exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) run.end_signal = WTERMSIG(wait_status);
  return run;
}

}  // namespace uldzm
