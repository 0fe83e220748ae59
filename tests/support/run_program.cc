/*
 * Starts a child with fork and execve and later gathers its output, exit state and resource use.
 * StartProgram prepares the environment and arguments first, then forks and hands back the pid
 * with the read end of a pipe. FinishProgram takes that pair, drains the pipe and reaps the child,
 * so each started program needs one call of it. Until then an ended child stays a zombie, which
 * ProcessGone counts as gone.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace testing_support {

std::string FaketimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (::access(path, R_OK) == 0) return path;
  }
  return {};
}

RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const ProgramOptions& options) {
  // The child's environment: ours, changed as asked.
  std::map<std::string, std::optional<std::string>> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr)
      env[std::string(*e, static_cast<std::size_t>(eq - *e))] = std::string(eq + 1);
  }
  // An entry without a value stays in the map as a marker, overriding the inherited one, and is
  // left out when the strings are built.
  for (const auto& [k, v] : options.env) env[k] = v;
  if (!options.faked_time.empty()) {
    env["LD_PRELOAD"] = FaketimeLibrary();
    env["FAKETIME"] = options.faked_time;
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = std::string("1");
    // The sanitizer runtime would otherwise insist on coming first.
    std::string asan = env["ASAN_OPTIONS"].value_or("");
    // Options already present are kept: "a=1" becomes "a=1:verify_asan_link_order=0".
    if (!asan.empty()) asan += ':';
    asan += "verify_asan_link_order=0";
    env["ASAN_OPTIONS"] = asan;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) {
    if (v) env_strings.push_back(k + "=" + *v);
  }
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, since a growing vector could move its
  // strings. The same holds for argv below.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes as its standard
  // output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(127);
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Standard input reads as empty, so a child that asks for keys gets end of file instead of
    // waiting on the test's terminal.
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    if (options.close_stdout) {
      ::close(STDOUT_FILENO);
    } else if (options.stdout_reader_gone) {
      ::dup2(pipe_fds[1], STDOUT_FILENO);  // the read end closes at exec and in the parent
    } else {
      ::dup2(pipe_fds[1], STDOUT_FILENO);
    }
    if (options.inherited_fds) {
      // Everything from 3 up but the kept descriptors closes, a range at a time (and without
      // allocating, after a fork): a close for every possible number took some 20 ms here,
      // counted in every timed session.
      const auto& keep = *options.inherited_fds;
      // With 9 and 5 to keep, this closes 3 to 4, 6 to 8, and 10 upwards. The list may be unsorted
      // or hold duplicates, and entries below 3 are passed over.
      unsigned first = 3;
      for (;;) {
        int next = -1;  // the lowest kept descriptor from `first` up
        for (int k : keep) {
          if (k >= 0 && static_cast<unsigned>(k) >= first && (next < 0 || k < next)) next = k;
        }
        if (next < 0) break;
        // Neighbouring kept descriptors leave no gap, and a range whose end lies below its start
        // would be refused.
        if (static_cast<unsigned>(next) > first) {
          ::close_range(first, static_cast<unsigned>(next) - 1, 0);
        }
        ::fcntl(next, F_SETFD, 0);
        first = static_cast<unsigned>(next) + 1;
      }
      ::close_range(first, ~0U, 0);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
    // from the parent.
    _exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent has given up its write end above; if it kept it, reading would not reach end of
  // file after the child ended.
  if (pid < 0 || options.stdout_reader_gone) ::close(pipe_fds[0]);
  if (pid < 0) return {};
  // Without a descriptor FinishProgram skips reading and goes straight to the wait.
  if (options.stdout_reader_gone) return RunningProgram{pid, -1};
  return RunningProgram{pid, pipe_fds[0]};
}

ProgramRun FinishProgram(RunningProgram& running) {
  ProgramRun result;
  // A program that could not be started gives the default result, with exit code -1.
  if (running.pid < 0) return result;
  char buf[4096];
  while (running.output_fd >= 0) {
    // Output is drained before the wait: a child blocked on a full pipe could not end, and both
    // sides would hang.
    ssize_t n = ::read(running.output_fd, buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (running.output_fd >= 0) ::close(running.output_fd);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this child alone, where getrusage would add up all children reaped so
  // far.
  while (::wait4(running.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Clearing the pair makes a second call return an empty result instead of waiting for a pid that
  // is no longer ours.
  running = RunningProgram{};
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  result.peak_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
  return result;
}

bool SignalProcess(int pid, int signal) {
  // kill takes zero and negative numbers as process groups, so an unset pid of -1 must not reach
  // it.
  return pid > 0 && ::kill(pid, signal) == 0;
}

bool ProcessGone(int pid) {
  // /proc/<pid>/stat: "pid (name) state ..."; the name may hold blanks and parentheses.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  // The last ')' ends the name, and the state follows one blank later: in "42 (a) b) S" the search
  // lands after "b", not after "a".
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] == 'Z';
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  RunningProgram running = StartProgram(program, args, options);
  return FinishProgram(running);
}

}  // namespace testing_support
