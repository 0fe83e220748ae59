// A caller who gives up in the middle of a file, for the end-to-end tests: runs COMMAND (a
// transfer peer such as lrzsz's rz or sz) on its own socket pair and relays between it and the
// line (standard input and output), until BYTES bytes have passed either way. Then the peer is
// killed outright (it says nothing more), and
//   cancel  five and more CANs go out, as a terminal program aborts a ZMODEM transfer, and what
//           the other side still sends is read away until the line is quiet for a second;
//   hold    nothing more is sent; the line is only read, until the other side closes it;
//   drop    line_cut ends at once (with scripted_caller's --drop-after-run: carrier lost).
// With LINE_CUT_MARK set, that file is created when the cut has come (every byte before it is
// written to the line); with LINE_CUT_RELEASE set, a hold ends as soon as that file exists, for a
// test that does something to the other side while the line is quiet and then lets the caller go
// on.
// Exits 0 when the cut came, 1 when the peer ended before it, 64 on a usage error.
//
//   line_cut BYTES cancel|hold|drop COMMAND
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kLineIn = 0;
constexpr int kLineOut = 1;
constexpr int kQuietMs = 1000;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr int kReleaseCheckMs = 20;

// Reads the line until it ends, or (with `quiet_ms` >= 0) until nothing comes for that long, or
// (with `release` set) until that file exists.
void ReadAway(int quiet_ms, const char* release = nullptr) {
  char buffer[16384];
  for (;;) {
    if (release != nullptr && ::access(release, F_OK) == 0) return;
    pollfd p{kLineIn, POLLIN, 0};
    const int ready = ::poll(&p, 1, release != nullptr ? kReleaseCheckMs : quiet_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && release != nullptr) continue;
    if (ready <= 0) return;
    const ssize_t n = ::read(kLineIn, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc == 4 ? argv[2] : "";
  if (how != "cancel" && how != "hold" && how != "drop") {
    std::fprintf(stderr, "usage: line_cut BYTES cancel|hold|drop COMMAND\n");
    return 64;
  }
  const unsigned long long cut_at = std::strtoull(argv[1], nullptr, 10);
  ::signal(SIGPIPE, SIG_IGN);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    std::perror("line_cut: socketpair");
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("line_cut: fork");
    return 1;
  }
  if (pid == 0) {
    ::setpgid(0, 0);  // the shell and the peer it starts are killed together
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", argv[3], static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pair[1]);
  const int peer = pair[0];

  unsigned long long passed = 0;
  bool peer_ended = false;
  char buffer[4096];
  while (passed < cut_at && !peer_ended) {
    pollfd fds[2] = {{kLineIn, POLLIN, 0}, {peer, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Small reads, so that the cut comes close to BYTES.
    for (int i = 0; i < 2 && !peer_ended; ++i) {
      if (fds[i].revents == 0) continue;
      const int from = i == 0 ? kLineIn : peer;
      const int to = i == 0 ? peer : kLineOut;
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !WriteAll(to, buffer, static_cast<std::size_t>(n))) {
        peer_ended = true;
        break;
      }
      passed += static_cast<unsigned long long>(n);
    }
  }
  ::kill(-pid, SIGKILL);
  ::close(peer);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (passed < cut_at) {
    std::fprintf(stderr, "line_cut: the peer ended after %llu bytes\n", passed);
    return 1;
  }
  if (const char* mark = std::getenv("LINE_CUT_MARK")) {
    const int made = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) ::close(made);
  }
  if (how == "cancel") {
    static const char kAbort[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
    WriteAll(kLineOut, kAbort, sizeof kAbort - 1);
    ReadAway(kQuietMs);
  } else if (how == "hold") {
    ReadAway(-1, std::getenv("LINE_CUT_RELEASE"));
  }
  return 0;
}
