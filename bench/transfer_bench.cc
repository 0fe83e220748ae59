// The transfer as the caller feels it: 50 MiB downloaded and 50 MiB uploaded (random bytes, files
// compared byte for byte) through the built door and uldzm (release build), against the same sz
// and rz, with the options uldzm gives them (sz -v, rz -vv), talking directly over a socket
// pair with no door, each run's baseline measured in the same interleaved rounds (medians). Wall
// time from the door's start to the end of the caller's upload; CPU of the door's side: uld, uldzm
// and the sz and rz it runs (their wait4 usage), against that of the direct pair's sz (download)
// and rz (upload). For telnet:fd:N the caller's end is a small relay in this program that speaks
// telnet for the caller's sz and rz (agreeing to binary both ways), as a telnet client does; it is
// the caller's, so not counted. On a real line it runs on the caller's machine; here it shares the
// machine's cores with the door, so it gathers as the door's relay does (see kCallerRest) and
// takes as little of them as it can.
//
// ULD_BENCH_TRANSFER_MIB sets the size (default 50), ULD_BENCH_TRANSFER_ROUNDS the rounds (15:
// with the direct pair keeping both cores busy, fewer left the medians too far apart from one run
// to the next).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedTempDir;

const std::string kBuilt = ULD_BINARY_DIR;

void Must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "transfer_bench: %s\n", what);
    std::abort();
  }
}

std::size_t Setting(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

double WallSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double CpuOf(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(out.data() + i, &word, 8);
  }
  return out;
}

// Starts `command` (/bin/sh -c) in `cwd` with `line` as its standard input and output and its
// standard error thrown away.
pid_t StartOnLine(const std::string& command, const std::string& cwd, int line) {
  const pid_t pid = ::fork();
  Must(pid >= 0, "fork");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (::dup2(line, 0) < 0 || ::dup2(line, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// After passing on a read of a transfer's data (a KiB or more) the caller's relay rests this long
// before it reads that side again, so that it wakes once for many of sz's one-KiB writes instead of
// for each: waking for each cost it about 300 ms of CPU for the 100 MiB of a session, time the
// door's side then waited for on two cores.
constexpr timespec kCallerRest{0, 500 * 1000};
constexpr ssize_t kTransferRead = 1024;

struct Figures {
  double wall = 0;
  double cpu = 0;  // the door's side
};

// The caller's terminal on a telnet connection: the bytes of `clean` (the caller's sz or rz) go
// to `net` with 255 doubled, and those of `net` come to `clean` with the commands taken out and
// answered: binary and suppress-go-ahead agreed both ways, echo let be, the rest refused.
// Runs until either side ends; never returns.
[[noreturn]] void TelnetCaller(int net, int clean) {
  std::mutex net_lock;
  auto write_net = [&](const char* data, std::size_t size) {
    std::lock_guard<std::mutex> hold(net_lock);
    while (size > 0) {
      const ssize_t n = ::write(net, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  auto write_clean = [&](const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(clean, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  std::thread outgoing([&] {
    std::vector<char> in(256 * 1024);
    std::string out;
    for (;;) {
      const ssize_t n = ::read(clean, in.data(), in.size());
      if (n <= 0) break;
      out.clear();
      const char* at = in.data();
      const char* const end = at + n;
      while (at < end) {
        const void* iac = std::memchr(at, 0xFF, static_cast<std::size_t>(end - at));
        const char* stop = iac != nullptr ? static_cast<const char*>(iac) + 1 : end;
        out.append(at, stop);
        if (iac != nullptr) out += '\xFF';
        at = stop;
      }
      if (!write_net(out.data(), out.size())) break;
      if (n >= kTransferRead) ::nanosleep(&kCallerRest, nullptr);
    }
    ::shutdown(net, SHUT_WR);
  });
  enum { kData, kCommand, kOption, kSub, kSubIac } mode = kData;
  std::uint8_t verb = 0;
  std::array<bool, 256> us{}, him{};
  std::vector<char> in(256 * 1024);
  std::string data;
  for (;;) {
    const ssize_t n = ::read(net, in.data(), in.size());
    if (n <= 0) break;
    data.clear();
    std::string reply;
    for (ssize_t i = 0; i < n;) {
      const auto b = static_cast<std::uint8_t>(in[i]);
      if (mode == kData) {
        const void* iac = std::memchr(in.data() + i, 0xFF, static_cast<std::size_t>(n - i));
        const ssize_t stop = iac != nullptr ? static_cast<const char*>(iac) - in.data() : n;
        data.append(in.data() + i, static_cast<std::size_t>(stop - i));
        i = stop;
        if (i < n) {
          mode = kCommand;
          ++i;
        }
        continue;
      }
      ++i;
      if (mode == kCommand) {
        if (b == 0xFF) {
          data += '\xFF';
          mode = kData;
        } else if (b >= 251 && b <= 254) {
          verb = b;
          mode = kOption;
        } else {
          mode = b == 250 ? kSub : kData;
        }
      } else if (mode == kOption) {
        const bool agreed = b == 0 || b == 3 || (b == 1 && (verb == 251 || verb == 252));
        auto say = [&](std::uint8_t v) {
          reply += '\xFF';
          reply += static_cast<char>(v);
          reply += static_cast<char>(b);
        };
        if (verb == 251 && !him[b]) {  // WILL
          him[b] = agreed;
          say(agreed ? 253 : 254);
        } else if (verb == 252 && him[b]) {  // WONT
          him[b] = false;
          say(254);
        } else if (verb == 253 && !us[b]) {  // DO
          us[b] = agreed;
          say(agreed ? 251 : 252);
        } else if (verb == 254 && us[b]) {  // DONT
          us[b] = false;
          say(252);
        }
        mode = kData;
      } else if (mode == kSub) {
        if (b == 0xFF) mode = kSubIac;
      } else {
        mode = b == 240 ? kData : kSub;
      }
    }
    if (!reply.empty() && !write_net(reply.data(), reply.size())) break;
    if (!write_clean(data.data(), data.size())) break;
    if (n >= kTransferRead) ::nanosleep(&kCallerRest, nullptr);
  }
  ::shutdown(clean, SHUT_WR);
  outgoing.join();
  _exit(0);
}

class Transfers {
 public:
  Transfers(std::size_t bytes) : download_(RandomBytes(bytes, 1)), upload_(RandomBytes(bytes, 2)) {
    for (const char* dir : {"FILES", "PROTOCOL", "UP"}) {
      testing_support::MakeHostDir(tree_.Host(dir));
    }
    testing_support::WriteHostFile(tree_.Host("FILES/BIG.ZIP"), download_);
    for (const std::string& dir : {down_, up_, direct_files_, direct_staging_}) {
      testing_support::MakeHostDir(dir);
    }
    testing_support::WriteHostFile(up_ + "/UPLOAD.ZIP", upload_);
    testing_support::WriteHostFile(direct_files_ + "/BIG.ZIP", download_);
    const std::string installed = tree_.Host("PROTOCOL/ULDZM");
    testing_support::WriteHostFile(installed, testing_support::ReadHostFile(kBuilt + "/uldzm"));
    testing_support::SetHostMode(installed, 0755);
    common::ConfigBlock block = tree_.Config();
    block.SetBimodemProgram("C:\\PROTOCOL\\ULDZM");
    Must(testing_support::InstallDoor(kBuilt + "/uld", block, program_), "installing the door");
    testing_support::Caller caller;
    caller.kilobytes = 65000;
    caller.time_limit = 1000;
    caller.time_left = 1000;
    tree_.WriteDropFiles(caller);
    tree_.WriteRequestList({"C:\\FILES\\BIG.ZIP"});
  }

  // The same two transfers with sz and rz alone on a socket pair.
  Figures Direct() {
    Figures f;
    const double start = WallSeconds();
    for (const bool download : {true, false}) {
      int line[2];
      Must(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) == 0, "socketpair");
      const pid_t door = download ? StartOnLine("sz -v -b BIG.ZIP", direct_files_, line[0])
                                  : StartOnLine("rz -vv -b", direct_staging_, line[0]);
      const pid_t caller = download ? StartOnLine("rz -b -q", down_, line[1])
                                    : StartOnLine("sz -b -q UPLOAD.ZIP", up_, line[1]);
      ::close(line[0]);
      ::close(line[1]);
      int status = 0;
      rusage usage{};
      Must(::wait4(door, &status, 0, &usage) == door && status == 0, "the direct door side");
      Must(::waitpid(caller, &status, 0) == caller && status == 0, "the direct caller side");
      f.cpu += CpuOf(usage);
    }
    f.wall = WallSeconds() - start;
    Must(testing_support::ReadHostFile(down_ + "/BIG.ZIP") == download_, "direct download");
    Must(testing_support::ReadHostFile(direct_staging_ + "/UPLOAD.ZIP") == upload_,
         "direct upload");
    ::unlink((down_ + "/BIG.ZIP").c_str());
    ::unlink((direct_staging_ + "/UPLOAD.ZIP").c_str());
    return f;
  }

  // One whole session through the door: the caller receives, sends, and describes its upload.
  Figures ThroughDoor(bool telnet) {
    int line[2];
    Must(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) == 0, "socketpair");
    int caller_end = line[1];
    pid_t relay = -1;
    if (telnet) {
      int clean[2];
      Must(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, clean) == 0, "socketpair");
      relay = ::fork();
      Must(relay >= 0, "fork");
      if (relay == 0) {
        ::close(line[0]);
        ::close(clean[1]);
        TelnetCaller(line[1], clean[0]);
      }
      ::close(line[1]);
      ::close(clean[0]);
      caller_end = clean[1];
    }
    const std::string mark = scratch_ / "uploaded";
    ::unlink(mark.c_str());
    testing_support::ProgramOptions caller_options;
    caller_options.inherited_fds = std::vector<int>{caller_end};
    testing_support::RunningProgram caller = testing_support::StartProgram(
        kBuilt + "/scripted_caller",
        {"--run", "cd '" + down_ + "' && rz -b -q", "--run",
         "cd '" + up_ + "' && sz -b -q UPLOAD.ZIP && date +%s.%N >'" + mark + "'", "--answer",
         "A big upload for the bench", "--fd", std::to_string(caller_end)},
        caller_options);

    testing_support::ProgramOptions options;
    options.cwd = tree_.Host("BBS");
    options.env["ULD_DRIVE_C"] = c_.path();
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (l != 'C') options.env[std::string("ULD_DRIVE_") + l] = std::nullopt;
    }
    options.env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
    options.env["ULD_FOSSIL_0"] = (telnet ? "telnet:fd:" : "fd:") + std::to_string(line[0]);
    options.inherited_fds = std::vector<int>{line[0]};
    const double start = WallSeconds();
    testing_support::RunningProgram door =
        testing_support::StartProgram(program_, {"1", "38400", "@FD$$$$$$.TMP"}, options);
    ::close(line[0]);
    ::close(caller_end);
    const testing_support::ProgramRun door_run = testing_support::FinishProgram(door);
    const testing_support::ProgramRun caller_run = testing_support::FinishProgram(caller);
    if (relay > 0) ::waitpid(relay, nullptr, 0);
    Must(door_run.exit_code == 0 && caller_run.exit_code == 0, "the session");
    Figures f;
    f.wall = std::stod(testing_support::ReadHostFile(mark)) - start;
    f.cpu = door_run.cpu_seconds;
    Must(testing_support::ReadHostFile(down_ + "/BIG.ZIP") == download_, "download");
    Must(testing_support::ReadHostFile(tree_.Host("UP/UPLOAD.ZIP")) == upload_, "upload");
    // The tree as it was, for the next round.
    for (const std::string& path : {down_ + "/BIG.ZIP", tree_.Host("UP/UPLOAD.ZIP"),
                                    tree_.Host("UP/FILES.BBS"), tree_.Host("QUICKBBS/FILEDOOR.UPD"),
                                    tree_.Host("BBS/DSZ.LOG"), tree_.Host("BBS/ULD.LOG")}) {
      ::unlink(path.c_str());
    }
    return f;
  }

 private:
  ScopedTempDir c_;
  ScopedTempDir bin_;
  ScopedTempDir scratch_;
  testing_support::BbsTree tree_{c_.path()};
  std::string program_ = bin_ / "uld";
  std::string download_;
  std::string upload_;
  std::string down_ = scratch_ / "caller/down";
  std::string up_ = scratch_ / "caller/up";
  std::string direct_files_ = scratch_ / "direct/files";
  std::string direct_staging_ = scratch_ / "direct/staging";
};

}  // namespace

int main() {
  const std::size_t mib = Setting("ULD_BENCH_TRANSFER_MIB", 50);
  const int rounds = static_cast<int>(Setting("ULD_BENCH_TRANSFER_ROUNDS", 15));
  Transfers transfers(mib << 20);
  std::vector<Figures> direct, plain, telnet;
  for (int round = 0; round < rounds; ++round) {
    direct.push_back(transfers.Direct());
    plain.push_back(transfers.ThroughDoor(false));
    telnet.push_back(transfers.ThroughDoor(true));
  }
  auto median = [](std::vector<Figures> f, double Figures::*field) {
    std::vector<double> v;
    for (const Figures& x : f) v.push_back(x.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const std::string size = std::to_string(mib) + " MiB";
  struct Line {
    const char* name;
    const std::vector<Figures>* figures;
    double wall_goal, cpu_goal;
  };
  for (const Line& l :
       {Line{"fd:N", &plain, 1.10, 1.30}, Line{"telnet:fd:N", &telnet, 1.20, 1.60}}) {
    const double wall = median(*l.figures, &Figures::wall);
    const double cpu = median(*l.figures, &Figures::cpu);
    const double base_wall = median(direct, &Figures::wall);
    const double base_cpu = median(direct, &Figures::cpu);
    char goal[32];
    std::snprintf(goal, sizeof goal, "<= %.2fx", l.wall_goal);
    bench::PrintRow({std::string("transfer, ") + l.name + ": " + size +
                         " down and up through uld + uldzm, wall",
                     wall * 1e3, "ms", "sz and rz alone on a socket pair", base_wall * 1e3, goal,
                     wall <= l.wall_goal * base_wall});
    std::snprintf(goal, sizeof goal, "<= %.2fx", l.cpu_goal);
    bench::PrintRow({std::string("transfer, ") + l.name + ": " + size +
                         " down and up, door-side CPU (uld, uldzm, sz, rz)",
                     cpu * 1e3, "ms CPU", "their sz and rz alone on a socket pair", base_cpu * 1e3,
                     goal, cpu <= l.cpu_goal * base_cpu});
  }
  return 0;
}
