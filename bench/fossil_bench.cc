// The caller's line through the host FOSSIL driver on a socket pair, as a BBS hands a door its
// caller:
//   - system calls to send a 5,000-byte text (the door's own FossilSendText: a status call and a
//     transmit for every byte), all threads counted, against one write(2) of the 5,000 bytes;
//   - bytes a caller who reads nothing takes before the door has to wait, against what the
//     same socket pair takes from one send(2);
//   - CPU to absorb a flood of 1 MiB typed at a prompt (the line editor), against read(2) of the
//     same 1 MiB from a socket pair, 4 KiB at a time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "door/comm/caller_console.h"
#include "door/comm/fossil_port.h"
#include "door/comm/start_fossil_port.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/line/fossil.h"
#include "platform/process/delay.h"
#include "tests/support/caller_fixture.h"
#include "tests/support/endpoints.h"

namespace {

constexpr std::size_t kText = 5000;
constexpr std::size_t kFlood = 1 << 20;
constexpr int kRounds = 5;

void Must(bool ok) {
  if (!ok) std::abort();
}

// A socket pair: the door's end named in ULD_FOSSIL_0, the caller's end kept here.
struct Line {
  Line() {
    int sv[2];
    Must(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0);
    caller = sv[0];
    door = sv[1];
    env.emplace("ULD_FOSSIL_0", "fd:" + std::to_string(door));
  }
  ~Line() {
    if (caller >= 0) ::close(caller);
    ::close(door);
  }
  int caller = -1;
  int door = -1;
  std::optional<testing_support::ScopedEnv> env;
};

// Reads everything that arrives at `fd` until it is closed, in another thread.
struct Drain {
  explicit Drain(int fd)
      : reader([fd] {
          char buf[65536];
          while (::read(fd, buf, sizeof buf) > 0) {
          }
        }) {}
  ~Drain() { reader.join(); }
  std::thread reader;
};

struct Bench : testing_support::CallerFixture {
  // A remote door whose FOSSIL driver is the host's, with the port started.
  std::unique_ptr<door::Door> HostDoor() {
    driver = platform::OpenHostFossilDriver();
    door::DoorServices services;
    services.clock = &clock;
    auto output = console_output;
    services.open_console = [output] {
      return std::make_unique<testing_support::FakeConsole>(output);
    };
    services.exit = &testing_support::ThrowingExit;
    services.bind_fossil = [this] { return driver.get(); };
    services.keyboard = &keyboard;
    services.delay = [this](std::uint16_t ms) { delay(ms); };
    services.children = &children;
    auto door = std::make_unique<door::Door>(config, std::vector<std::string>{}, services);
    Must(!testing_support::EndsWith([&] { PrepareRun(*door); }));
    door->run().LocalMode = false;
    door->run().BaudRate = 2400;
    door->run().FossilPortNumber = 0;
    Must(!testing_support::EndsWith([&] { door::StartFossilPort(*door); }));
    return door;
  }
  void Finish(std::unique_ptr<door::Door>& door) {
    testing_support::EndsWith([&] { EndRun(*door, ""); });
    door.reset();
    driver.reset();
  }

  // System calls of the door, its driver's sending thread included, for one 5,000-byte text.
  long long TextCalls() {
    Line line;
    Drain drain(line.caller);
    bench::SyscallCounter counter;  // before the sending thread starts, so that it is counted
    auto door = HostDoor();
    const std::string chunk(250, 't');
    counter.Start();
    for (std::size_t sent = 0; sent < kText; sent += chunk.size()) {
      door::FossilSendText(*door, chunk);
    }
    door::FossilDeinit(*door);  // everything out, the sending thread ended
    const long long calls = counter.Stop();
    Finish(door);
    ::shutdown(line.caller, SHUT_RDWR);
    return calls;
  }

  static long long OneWriteCalls() {
    Line line;
    Drain drain(line.caller);
    bench::SyscallCounter counter;
    const std::string text(kText, 't');
    counter.Start();
    Must(::write(line.door, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    const long long calls = counter.Stop();
    ::shutdown(line.caller, SHUT_RDWR);
    return calls;
  }

  // Bytes the door hands over to a caller who reads nothing before a transmit has to wait.
  std::size_t TakenUnread() {
    Line line;
    auto door = HostDoor();
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      while (!stop && sent < (8u << 20)) {
        door::FossilSendChar(*door, 'n');
        ++sent;
      }
    });
    std::size_t seen = 0;
    for (int quiet = 0; quiet < 10 && sent < (8u << 20);) {
      platform::Delay(100);
      quiet = sent == seen ? quiet + 1 : 0;
      seen = sent;
    }
    stop = true;
    ::close(line.caller);  // the caller hangs up: the waiting transmit gives up
    line.caller = -1;
    sender.join();
    Finish(door);
    return seen;
  }

  static std::size_t TakenByOneSend() {
    Line line;
    const std::string block(8u << 20, 's');
    const ssize_t n = ::send(line.door, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // Starts a caller that types `bytes` and then reads until the door closes the line.
  static pid_t Typist(int fd, const std::string& bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<std::size_t>(n);
      }
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      _exit(0);
    }
    return pid;
  }

  // CPU of the door's line editor taking in 1 MiB typed at once, then Enter.
  double FloodSeconds() {
    Line line;
    auto door = HostDoor();
    const pid_t typist = Typist(line.caller, std::string(kFlood, 'x') + "\r");
    const double start = bench::ProcessCpuSeconds();
    door::CallerLine result = door::ReadCallerLine(*door, "");
    const double seconds = bench::ProcessCpuSeconds() - start;
    Must(!result.carrier_lost && result.text.size() == 77);
    Finish(door);
    ::shutdown(line.door, SHUT_RDWR);
    ::waitpid(typist, nullptr, 0);
    return seconds;
  }

  static double RawFloodSeconds() {
    Line line;
    const pid_t typist = Typist(line.caller, std::string(kFlood, 'x'));
    char buf[4096];
    std::size_t got = 0;
    const double start = bench::ProcessCpuSeconds();
    while (got < kFlood) {
      const ssize_t n = ::read(line.door, buf, sizeof buf);
      Must(n > 0);
      got += static_cast<std::size_t>(n);
    }
    const double seconds = bench::ProcessCpuSeconds() - start;
    ::shutdown(line.door, SHUT_RDWR);
    ::waitpid(typist, nullptr, 0);
    return seconds;
  }

  std::unique_ptr<platform::FossilDriver> driver;
};

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  Bench bench;

  const std::vector<double> calls = bench::InterleavedMedians(
      kRounds, {[&] { return static_cast<double>(Bench::OneWriteCalls()); },
                [&] { return static_cast<double>(bench.TextCalls()); }});
  if (calls[1] < 0) {
    std::fprintf(stderr, "system calls cannot be counted here (perf_event_open refused)\n");
  } else {
    const double limit = static_cast<double>(kText) / 64;
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= %.0f (1 per 64 bytes)", limit);
    bench::PrintRow({"system calls to send a 5,000-byte text to the caller", calls[1], "calls",
                     "one write(2) of the 5,000 bytes", calls[0], goal, calls[1] <= limit});
  }

  const std::size_t taken = bench.TakenUnread();
  const std::size_t one_send = Bench::TakenByOneSend();
  bench::PrintRow({"bytes a caller who reads nothing takes before the door waits",
                   static_cast<double>(taken), "bytes",
                   "bytes the socket pair takes from one send(2)", static_cast<double>(one_send),
                   ">= 4096", taken >= 4096});

  const std::vector<double> flood = bench::InterleavedMedians(
      kRounds, {[&] { return Bench::RawFloodSeconds(); }, [&] { return bench.FloodSeconds(); }});
  bench::PrintRow({"CPU to absorb a 1 MiB flood at a prompt", flood[1] * 1e3, "ms CPU",
                   "read(2) of the 1 MiB from a socket pair, 4 KiB blocks", flood[0] * 1e3,
                   "< 200 ms", flood[1] < 0.2});
  return 0;
}
