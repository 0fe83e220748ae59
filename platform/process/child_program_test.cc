// Tests of the plain program start against real child programs: small shell scripts in a
// scratch drive C: that write what they received into a file. The tests run as root, so the
// refused start rests on the mode bits, as execve judges them.
#include "platform/process/child_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "platform/process/signals.h"
#include "tests/support/endpoints.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedCwd;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::SetHostMode;
using testing_support::WriteHostFile;

class ChildProgramTest : public testing::Test {
 protected:
  ChildProgramTest() {
    drives_.Map('C', root_.path());
    MakeHostDir(root_ / "bbs");
    MakeHostDir(root_ / "bbs/temp");
    MakeHostDir(root_ / "bin");
    cwd_.emplace(root_ / "bbs/temp");
  }

  // Writes an executable shell script at `relative` under drive C:.
  void Script(const std::string& relative, const std::string& body) {
    WriteHostFile(root_ / relative, "#!/bin/sh\n" + body);
    SetHostMode(root_ / relative, 0755);
  }
  std::string Out() const { return root_ / "out"; }

  ScopedTempDir root_;
  ScopedDrives drives_;
  std::optional<ScopedCwd> cwd_;
  HostChildStarter starter_;
};

TEST_F(ChildProgramTest, TailIsSplitAtBlanksAndTabsAndArgvZeroIsTheHostPath) {
  Script("bin/showargs", "for a in \"$0\" \"$@\"; do echo \"[$a]\"; done > " + Out() + "\n");
  struct Case {
    const char* tail;
    const char* args;  // after argv[0]
  };
  const Case cases[] = {
      {"a  b\tc", "[a]\n[b]\n[c]\n"},
      {" /\x10 BIMODEM.DES /B 2400 /L 1", "[/\x10]\n[BIMODEM.DES]\n[/B]\n[2400]\n[/L]\n[1]\n"},
      {"\t lone \t", "[lone]\n"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starter_.Run("C:\\BIN\\SHOWARGS", c.tail), 0) << c.tail;
    EXPECT_EQ(ReadHostFile(Out()), "[" + (root_ / "bin/showargs") + "]\n" + c.args)
        << "tail '" << c.tail << "'";
  }
}

TEST_F(ChildProgramTest, ChildRunsInTheCurrentDirectoryWithTheEnvironment) {
  Script("bin/where", "pwd > " + Out() + "\necho \"$ULD_CHILD_TEST\" >> " + Out() + "\n");
  ::setenv("ULD_CHILD_TEST", "inherited", 1);
  EXPECT_EQ(starter_.Run("C:\\BIN\\WHERE", ""), 0);
  ::unsetenv("ULD_CHILD_TEST");
  EXPECT_EQ(ReadHostFile(Out()), (root_ / "bbs/temp") + "\ninherited\n");
}

TEST_F(ChildProgramTest, ExitCodeOfTheChildIsNotTheResult) {
  Script("bin/fails", "touch " + Out() + "\nexit 3\n");
  EXPECT_EQ(starter_.Run("C:\\BIN\\FAILS", ""), 0);
  EXPECT_TRUE(HostExists(Out()));

  Script("bin/killed", "touch " + Out() + "\nkill -KILL $$\n");
  EXPECT_EQ(starter_.Run("C:\\BIN\\KILLED", ""), 0);
}

// How the child ended is kept apart from the result: its exit code or signal, and, when asked
// for, the last line it wrote to standard error (still shown as it comes).
TEST_F(ChildProgramTest, LastEndSaysHowTheChildEndedAndWhatItSaidLast) {
  Script("bin/fails", "echo first >&2\necho 'the reason, at last' >&2\nexit 3\n");
  Script("bin/killed", "echo 'dying' >&2\nkill -KILL $$\n");
  struct Case {
    const char* program;
    bool keep;
    int exit_code;
    int signal;
    const char* line;
  };
  for (const Case& c : {Case{"C:\\BIN\\FAILS", true, 3, 0, "the reason, at last"},
                        Case{"C:\\BIN\\FAILS", false, 3, 0, ""},
                        Case{"C:\\BIN\\KILLED", true, 0, SIGKILL, "dying"}}) {
    SCOPED_TRACE(std::string(c.program) + (c.keep ? " kept" : ""));
    starter_.KeepErrorLine(c.keep);
    EXPECT_EQ(starter_.Run(c.program, ""), 0);
    const ChildStarter::End end = starter_.LastEnd();
    EXPECT_TRUE(end.known);
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.last_error_line, c.line);
  }
  EXPECT_NE(starter_.Run("C:\\BIN\\MISSING", ""), 0);
  EXPECT_FALSE(starter_.LastEnd().known) << "a child that never started has no end";
}

// Opens a descriptor on `path` at exactly `fd`, with or without close-on-exec.
void OpenAt(const std::string& path, int fd, bool cloexec) {
  const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  ASSERT_EQ(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " is taken";
  ASSERT_EQ(::dup3(opened, fd, cloexec ? O_CLOEXEC : 0), fd);
  ::close(opened);
}

TEST_F(ChildProgramTest, OnlyTheTerminalAndTheNamedDescriptorsAreInherited) {
  // Numbers far above what the shell uses for itself.
  WriteHostFile(root_ / "data", "x");
  OpenAt(root_ / "data", 60, false);  // inheritable, not named: must not reach the child
  OpenAt(root_ / "data", 61, true);   // named, though close-on-exec here: must reach it
  OpenAt(root_ / "data", 62, false);  // inheritable, not named
  OpenAt(root_ / "data", 300, false);
  Script("bin/fds",
         "for n in 0 1 2 59 60 61 62 300; do\n"
         "  if [ -e /proc/$$/fd/$n ]; then echo $n; fi\n"
         "done > " +
             Out() + "\n");

  starter_.options().inherited_handles = {61};
  EXPECT_EQ(starter_.Run("C:\\BIN\\FDS", ""), 0);
  EXPECT_EQ(ReadHostFile(Out()), "0\n1\n2\n61\n");

  // The parent's descriptors are untouched: still open, flags as they were.
  EXPECT_EQ(::fcntl(60, F_GETFD), 0);
  EXPECT_EQ(::fcntl(61, F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(::fcntl(300, F_GETFD), 0);

  starter_.options().inherited_handles = {};
  EXPECT_EQ(starter_.Run("C:\\BIN\\FDS", ""), 0);
  EXPECT_EQ(ReadHostFile(Out()), "0\n1\n2\n");
  for (int fd : {60, 61, 62, 300}) ::close(fd);
}

struct StartFailure {
  const char* what;
  const char* program;
  std::int16_t result;
};

std::ostream& operator<<(std::ostream& os, const StartFailure& c) {
  return os << c.what;
}

class StartFailureTest : public ChildProgramTest,
                         public testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, FailureBecomesTheDosError) {
  Script("bin/good", "touch " + Out() + "\n");
  WriteHostFile(root_ / "bin/noexec", "#!/bin/sh\ntouch " + Out() + "\n");
  SetHostMode(root_ / "bin/noexec", 0644);
  WriteHostFile(root_ / "bin/text", "touch " + Out() + "\n");  // no #!, no ELF
  SetHostMode(root_ / "bin/text", 0755);
  WriteHostFile(root_ / "bin/empty", "");
  SetHostMode(root_ / "bin/empty", 0755);
  WriteHostFile(root_ / "bin/file", "");

  bool before = false;
  bool after = false;
  starter_.options().before_start = [&before] { before = true; };
  starter_.options().after_return = [&after] { after = true; };
  const StartFailure& c = GetParam();
  EXPECT_EQ(starter_.Run(c.program, "x"), c.result);
  EXPECT_EQ(HostExists(Out()), c.result == 0);
  // The hooks bracket every attempted start; a path that cannot be mapped attempts none.
  EXPECT_EQ(before, c.result != 15);
  EXPECT_EQ(after, c.result != 15);
}

INSTANTIATE_TEST_SUITE_P(
    ChildProgram, StartFailureTest,
    testing::Values(StartFailure{"starts", "C:\\BIN\\GOOD", 0},
                    StartFailure{"relative to the current directory", "..\\..\\BIN\\GOOD", 0},
                    StartFailure{"missing file", "C:\\BIN\\NOPE", 2},
                    StartFailure{"no extension is added", "C:\\BIN\\GOOD.EXE", 2},
                    StartFailure{"no PATH search", "sh", 2},
                    StartFailure{"missing directory", "C:\\NODIR\\GOOD", 3},
                    StartFailure{"a file where a directory should be", "C:\\BIN\\FILE\\GOOD", 3},
                    StartFailure{"no execute bit, even for root", "C:\\BIN\\NOEXEC", 5},
                    StartFailure{"a directory", "C:\\BIN", 5},
                    StartFailure{"text without #!", "C:\\BIN\\TEXT", 11},
                    StartFailure{"empty file", "C:\\BIN\\EMPTY", 11},
                    StartFailure{"drive that does not exist", "Q:\\GOOD", 15}));

TEST_F(ChildProgramTest, EmptyProgramIsAMissingFile) {
  EXPECT_EQ(starter_.Run("", "x"), 2);
}

TEST_F(ChildProgramTest, HooksRunBeforeTheChildStartsAndAfterItEnded) {
  Script("bin/step", "echo child >> " + Out() + "\n");
  starter_.options().before_start = [this] { WriteHostFile(Out(), "before\n"); };
  starter_.options().after_return = [this] {
    WriteHostFile(Out(), ReadHostFile(Out()) + "after\n");
  };
  EXPECT_EQ(starter_.Run("C:\\BIN\\STEP", ""), 0);
  EXPECT_EQ(ReadHostFile(Out()), "before\nchild\nafter\n");
}

// Sets SIGINT and SIGQUIT to their defaults and ignores SIGPIPE, as the door does, for the test
// and puts them back afterwards.
class DoorLikeSignals {
 public:
  DoorLikeSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, &old_int_);
    ::sigaction(SIGQUIT, &dfl, &old_quit_);
    struct sigaction ignore = dfl;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe_);
  }
  ~DoorLikeSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
    ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
  struct sigaction old_pipe_ {};
};

TEST_F(ChildProgramTest, InterruptsAreIgnoredHereWhileTheChildRunsButNotByTheChild) {
  DoorLikeSignals door_like;
  // The child interrupts its parent (this test: it would die if SIGINT were not ignored) and
  // reports its own ignored-signal mask: neither the interrupts nor SIGPIPE, which only the
  // door ignores.
  Script("bin/interrupt",
         "kill -INT $PPID\nkill -QUIT $PPID\ngrep SigIgn /proc/$$/status > " + Out() + "\n");
  EXPECT_EQ(starter_.Run("C:\\BIN\\INTERRUPT", ""), 0);
  const std::string status = ReadHostFile(Out());
  ASSERT_EQ(status.rfind("SigIgn:", 0), 0u) << status;
  const unsigned long long ignored = std::stoull(status.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & ((1ULL << (SIGINT - 1)) | (1ULL << (SIGQUIT - 1))), 0u) << status;
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status;

  // Afterwards both are back to what they were.
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ::sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGCHLD));
}

// The door is told to stop while a child runs that ignores SIGTERM: the child is killed after
// its grace, and Run returns. The door is a process of its own here, taking the door's signals.
TEST_F(ChildProgramTest, ChildThatIgnoresTheStopIsKilled) {
  const std::string pid_file = root_ / "stubborn.pid";
  Script("bin/stubborn", "trap '' TERM\necho $$ > " + pid_file + ".part\nmv " + pid_file +
                             ".part " + pid_file + "\nexec sleep 60\n");
  const pid_t door = ::fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    InstallDoorSignals();
    ::_exit(starter_.Run("C:\\BIN\\STUBBORN", "") == 0 ? 0 : 1);
  }
  // Generous bounds only: nothing here measures time.
  auto wait_until = [](const std::function<bool()>& done) {
    for (int tries = 0; tries < 3000; ++tries) {
      if (done()) return true;
      ::usleep(10000);
    }
    return false;
  };
  const bool started = wait_until([&] { return HostExists(pid_file); });
  const int stubborn = started ? std::stoi(ReadHostFile(pid_file)) : -1;
  ::kill(door, started ? SIGTERM : SIGKILL);
  int status = 0;
  const bool door_ended = wait_until([&] { return ::waitpid(door, &status, WNOHANG) == door; });
  if (!door_ended) {
    ::kill(door, SIGKILL);
    ::waitpid(door, &status, 0);
  }
  const bool stubborn_gone = stubborn > 0 && testing_support::ProcessGone(stubborn);
  if (stubborn > 0 && !stubborn_gone) ::kill(stubborn, SIGKILL);
  ASSERT_TRUE(started) << "the child never ran";
  EXPECT_TRUE(door_ended) << "Run waits for a child that ignores the stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(stubborn_gone);
}

using testing_support::ScopedEnv;

TEST_F(ChildProgramTest, CommandShellIsComspecElseShellAHostPathAsItIs) {
  const std::string sh = root_ / "bin/sh";
  struct Case {
    const char* comspec;  // nullptr: unset
    const char* shell;
    std::string expected;
    std::string host;  // where the shell is started from
  };
  const Case cases[] = {
      {"C:\\COMMAND.COM", "/bin/sh", "C:\\COMMAND.COM", root_ / "COMMAND.COM"},
      {nullptr, nullptr, "", ""},
      {"", "", "", ""},
      {"", sh.c_str(), sh, sh},
      {nullptr, sh.c_str(), sh, sh},
      {nullptr, "/usr/bin/bash", "/usr/bin/bash", "/usr/bin/bash"},  // on no drive
      {"/bin/sh", "/usr/bin/bash", "/bin/sh", "/bin/sh"},
      {nullptr, "bash", "bash", root_ / "bbs/temp/bash"},  // a DOS path, relative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("COMSPEC ") + (c.comspec ? c.comspec : "unset") + ", SHELL " +
                 (c.shell ? c.shell : "unset"));
    ScopedEnv comspec("COMSPEC", c.comspec);
    ScopedEnv shell("SHELL", c.shell);
    const std::string found = CommandShell();
    EXPECT_EQ(found, c.expected);
    if (c.host.empty()) continue;
    std::string host;
    ASSERT_TRUE(ResolvePath(found, host).ok());
    EXPECT_EQ(host, c.host);
  }
}

TEST_F(ChildProgramTest, ShellFromShellVariableStarts) {
  Script("bin/sh", "pwd > " + Out() + "\n");
  ScopedEnv comspec("COMSPEC", nullptr);
  const std::string sh = root_ / "bin/sh";
  ScopedEnv shell("SHELL", sh.c_str());
  EXPECT_EQ(starter_.Run(CommandShell(), ""), 0);
  EXPECT_EQ(ReadHostFile(Out()), (root_ / "bbs/temp") + "\n");
}

TEST_F(ChildProgramTest, AShellOutsideEveryDriveStarts) {
  ScopedTempDir elsewhere;
  WriteHostFile(elsewhere / "sh", "#!/bin/sh\npwd > " + Out() + "\n");
  SetHostMode(elsewhere / "sh", 0755);
  ScopedEnv comspec("COMSPEC", nullptr);
  ScopedEnv shell("SHELL", (elsewhere / "sh").c_str());
  EXPECT_EQ(starter_.Run(CommandShell(), ""), 0);
  EXPECT_EQ(ReadHostFile(Out()), (root_ / "bbs/temp") + "\n");
}

}  // namespace
}  // namespace platform
