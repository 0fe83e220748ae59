// The plain program start: runs a child program by its DOS path with a command tail and waits
// for it, without a command interpreter in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Starts child programs. The door runs Bimodem and the sysop's shell through it; tests fake it.
class ChildStarter {
 public:
  virtual ~ChildStarter() = default;

  // Runs `program` (a DOS path, the program's complete file name: no PATH search, no added
  // extension) with `parameters`, the command tail, split into arguments at blanks and tabs,
  // and waits until it ends. The result: 0 when the program was loaded and has returned,
  // whatever its exit code; the DOS error number when it could not be started (2 file not
  // found, 3 path not found, 5 access denied, 8 not enough memory, 11 bad format, 15 invalid
  // drive); negative when the host could not make the child at all.
  virtual std::int16_t Run(std::string_view program, std::string_view parameters) = 0;

  // How the last child that Run loaded ended: its exit code, or the signal that ended it, and
  // the last line it wrote to standard error (when KeepErrorLine asked for it).
  struct End {
    bool known = false;  // a child was loaded and its end seen
    int exit_code = 0;
    int signal = 0;  // 0: it exited
    std::string last_error_line;
  };
  virtual End LastEnd() const { return {}; }
  // From now on the children's standard error passes through this program (shown as before) so
  // that its last line is kept; false: the child writes to the program's own standard error
  // (an interactive shell must keep its terminal there).
  virtual void KeepErrorLine(bool keep) { (void)keep; }
};

// Result of Run when the host could not make the child (no process, no pipe).
inline constexpr std::int16_t kChildNotCreated = -1;

// What the host's child starter does around a run.
struct ChildOptions {
  // Host descriptors that the child inherits besides standard input, output and error (the
  // port's descriptor). Every other descriptor is closed for the child.
  std::vector<int> inherited_handles;
  // Called before the child starts (the terminal back to normal mode) and after it has ended
  // (raw mode again); only around a child that is actually attempted.
  std::function<void()> before_start;
  std::function<void()> after_return;
};

// Runs children on the host. argv[0] is the program's host path; the child inherits the
// environment, the working directory, the terminal and the descriptors named in the options.
// While the child runs, SIGINT and SIGQUIT are ignored here (the child gets the dispositions
// the program had before) and SIGCHLD is held back, as system(3) does. The child starts with
// SIGPIPE at its default action, and gets SIGTERM should the program die before it. A hang-up
// or a stop signalled to the program (platform/process/signals.h), before or while the child runs,
// is passed on to it as SIGHUP or SIGTERM; a child still running 5 s after that is killed, and Run
// returns once it has ended.
class HostChildStarter final : public ChildStarter {
 public:
  HostChildStarter() = default;
  explicit HostChildStarter(ChildOptions options) : options_(std::move(options)) {}

  ChildOptions& options() { return options_; }
  std::int16_t Run(std::string_view program, std::string_view parameters) override;
  End LastEnd() const override { return last_end_; }
  void KeepErrorLine(bool keep) override { keep_error_line_ = keep; }

 private:
  ChildOptions options_;
  End last_end_;
  bool keep_error_line_ = false;
};

// The arguments of a command tail: the pieces between blanks and tabs, empty ones left out.
std::vector<std::string> SplitCommandTail(std::string_view parameters);

// The command interpreter for the sysop's shell: the value of COMSPEC, else the host's SHELL.
// A value that begins with "/" is a host path and is started as it is (NameHostPath, paths.h);
// any other is a DOS path. Empty when neither is set. An empty variable counts as unset.
std::string CommandShell();

}  // namespace platform
