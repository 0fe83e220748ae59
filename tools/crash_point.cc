// Crash points for the end-to-end tests: runs a program under ptrace and counts the system calls
// with which it changes the file system, so that a test can kill it before any one of them, or
// make the disk full from one of them on, and then check what a later run makes of the remains.
//
//   crash_point [--kill-at K | --enospc-from K] [--count FILE] -- PROGRAM ARGS...
//
// Counted, at their entry and before they run: writes to regular files (write, pwrite, writev,
// pwritev, copy_file_range and sendfile into one, fallocate), creates (open, openat, openat2 with
// O_CREAT, O_TRUNC or O_TMPFILE, creat, mknod), rename, link and symlink, unlink, mkdir, rmdir,
// fsync and fdatasync (of files and directories), truncate, and changes of mode, owner or times.
// Writes to sockets, terminals and pipes are not counted. Only PROGRAM's own process counts: its
// threads are followed, the programs it starts are not traced at all.
//
//     --kill-at K       SIGKILL to the whole process at the entry of counted call K (1-based),
//                       before that call runs
//     --enospc-from K   counted calls from K on that write data or make a new name (writes,
//                       fallocate, creates of a name that does not exist yet, mkdir, link,
//                       symlink) fail with ENOSPC without running
//     --count FILE      afterwards FILE gets "points N" and one line per counted call:
//                       "K KIND SYSCALL PATH" (KIND: write, create, rename, link, unlink, mkdir,
//                       rmdir, fsync, truncate, attr); with --kill-at the list ends at call K
//
// PROGRAM gets ASAN_OPTIONS with detect_leaks=0 (LeakSanitizer cannot run under a tracer).
// Exit code: PROGRAM's own, 128 + the signal that ended it (137 when it was killed at K), 125
// when it could not be started or traced. x86_64 only.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#if !defined(__x86_64__)
#error "crash_point reads and rewrites x86_64 registers"
#endif

namespace {

constexpr int kCannotRun = 125;

enum class Mode { kCount, kKill, kEnospc };

// What a counted call does; `fills` when a full disk would make it fail.
struct Effect {
  const char* kind = nullptr;  // nullptr: not counted
  std::string path;
  bool fills = false;
};

struct Point {
  long number = 0;
  std::string kind;
  std::string name;
  std::string path;
};

struct Thread {
  bool in_syscall = false;  // between its entry stop and its exit stop
  bool failing = false;     // this call was skipped: its exit stop sets -ENOSPC
  bool fresh = false;       // new thread: its first SIGSTOP is the tracer's, not the program's
};

void Usage() {
  std::fprintf(stderr,
               "usage: crash_point [--kill-at K | --enospc-from K] [--count FILE] -- PROGRAM "
               "ARGS...\n");
  std::exit(64);
}

// Reads a NUL-terminated string from the tracee's memory.
std::string ReadString(pid_t tid, unsigned long address) {
  std::string text;
  if (address == 0) return text;
  char buf[256];
  while (text.size() < 8192) {
    iovec local{buf, sizeof buf};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof buf};
    const ssize_t got = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (got <= 0) {
      // The last page may end within the buffer: read the rest word by word.
      errno = 0;
      const long word = ::ptrace(PTRACE_PEEKDATA, tid, address + text.size(), nullptr);
      if (errno != 0) break;
      const char* bytes = reinterpret_cast<const char*>(&word);
      for (std::size_t i = 0; i < sizeof word; ++i) {
        if (bytes[i] == '\0') return text;
        text += bytes[i];
      }
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] == '\0') return text;
      text += buf[i];
    }
  }
  return text;
}

std::string Link(const std::string& proc_path) {
  char buf[4096];
  const ssize_t n = ::readlink(proc_path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string FdPath(pid_t tid, long fd) {
  return Link("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd));
}

// The host path a tracee's (dirfd, path) pair names.
std::string Resolve(pid_t tid, long dirfd, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const std::string dir = static_cast<int>(dirfd) == AT_FDCWD
                              ? Link("/proc/" + std::to_string(tid) + "/cwd")
                              : FdPath(tid, dirfd);
  if (path.empty()) return dir;
  return dir + "/" + path;
}

// The kind of file behind a tracee's descriptor (S_IFREG, S_IFDIR ...), or 0.
unsigned FdType(pid_t tid, long fd) {
  struct stat st {};
  const std::string proc = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
  if (::stat(proc.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

bool Missing(const std::string& host_path) {
  struct stat st {};
  return ::lstat(host_path.c_str(), &st) != 0 && errno == ENOENT;
}

Effect WriteTo(pid_t tid, long fd) {
  if (FdType(tid, fd) != S_IFREG) return {};
  return {"write", FdPath(tid, fd), true};
}

Effect Opened(pid_t tid, long dirfd, unsigned long path_arg, unsigned long flags) {
  // O_TMPFILE holds O_DIRECTORY: an unnamed new file in that directory.
  const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
  if ((flags & (O_CREAT | O_TRUNC)) == 0 && !tmpfile) return {};
  const std::string path = Resolve(tid, dirfd, ReadString(tid, path_arg));
  // Opening a device or a pipe that is there (/dev/null) changes nothing.
  struct stat st {};
  if (!tmpfile && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
  // A full disk refuses a new name, not the opening of a file that is there.
  return {"create", path, tmpfile || ((flags & O_CREAT) != 0 && Missing(path))};
}

Effect Named(const char* kind, pid_t tid, long dirfd, unsigned long path_arg, bool fills) {
  return {kind, Resolve(tid, dirfd, ReadString(tid, path_arg)), fills};
}

Effect TwoNames(const char* kind, pid_t tid, long from_dirfd, unsigned long from, long to_dirfd,
                unsigned long to, bool fills) {
  return {kind,
          Resolve(tid, from_dirfd, ReadString(tid, from)) + " -> " +
              Resolve(tid, to_dirfd, ReadString(tid, to)),
          fills};
}

Effect Synced(pid_t tid, long fd) {
  const unsigned type = FdType(tid, fd);
  if (type != S_IFREG && type != S_IFDIR) return {};
  return {"fsync", FdPath(tid, fd), false};
}

// What the call about to run does to the file system.
Effect Classify(pid_t tid, const user_regs_struct& regs) {
  const unsigned long a0 = regs.rdi, a1 = regs.rsi, a2 = regs.rdx, a3 = regs.r10;
  const long fd0 = static_cast<long>(static_cast<int>(a0));
  const long fd2 = static_cast<long>(static_cast<int>(a2));
  switch (regs.orig_rax) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_fallocate:
      return WriteTo(tid, fd0);
    case SYS_copy_file_range:
      return WriteTo(tid, fd2);
    case SYS_sendfile:
      return WriteTo(tid, fd0);
    case SYS_open:
      return Opened(tid, AT_FDCWD, a0, a1);
    case SYS_openat:
      return Opened(tid, static_cast<int>(a0), a1, a2);
    case SYS_openat2: {
      // struct open_how begins with the 64-bit flags.
      unsigned long flags = 0;
      iovec local{&flags, sizeof flags};
      iovec remote{reinterpret_cast<void*>(a2), sizeof flags};
      if (::process_vm_readv(tid, &local, 1, &remote, 1, 0) != sizeof flags) flags = O_CREAT;
      return Opened(tid, static_cast<int>(a0), a1, flags);
    }
    case SYS_creat:
      return Opened(tid, AT_FDCWD, a0, O_CREAT | O_TRUNC);
    case SYS_mknod:
      return Named("create", tid, AT_FDCWD, a0, true);
    case SYS_mknodat:
      return Named("create", tid, static_cast<int>(a0), a1, true);
    case SYS_rename:
      return TwoNames("rename", tid, AT_FDCWD, a0, AT_FDCWD, a1, false);
    case SYS_renameat:
    case SYS_renameat2:
      return TwoNames("rename", tid, static_cast<int>(a0), a1, static_cast<int>(a2), a3, false);
    case SYS_link:
      return TwoNames("link", tid, AT_FDCWD, a0, AT_FDCWD, a1, true);
    case SYS_linkat:
      return TwoNames("link", tid, static_cast<int>(a0), a1, static_cast<int>(a2), a3, true);
    case SYS_symlink:
      return TwoNames("link", tid, AT_FDCWD, a0, AT_FDCWD, a1, true);
    case SYS_symlinkat:
      return Named("link", tid, static_cast<int>(a1), a2, true);
    case SYS_unlink:
      return Named("unlink", tid, AT_FDCWD, a0, false);
    case SYS_unlinkat:
      return Named((a2 & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", tid, static_cast<int>(a0), a1,
                   false);
    case SYS_rmdir:
      return Named("rmdir", tid, AT_FDCWD, a0, false);
    case SYS_mkdir:
      return Named("mkdir", tid, AT_FDCWD, a0, true);
    case SYS_mkdirat:
      return Named("mkdir", tid, static_cast<int>(a0), a1, true);
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
    case SYS_syncfs:
      return Synced(tid, fd0);
    case SYS_sync:
      return {"fsync", "/", false};
    case SYS_truncate:
      return Named("truncate", tid, AT_FDCWD, a0, false);
    case SYS_ftruncate:
      if (FdType(tid, fd0) != S_IFREG) return {};
      return {"truncate", FdPath(tid, fd0), false};
    case SYS_chmod:
    case SYS_chown:
    case SYS_lchown:
    case SYS_utime:
    case SYS_utimes:
      return Named("attr", tid, AT_FDCWD, a0, false);
    case SYS_fchmodat:
    case SYS_fchownat:
    case SYS_futimesat:
      return Named("attr", tid, static_cast<int>(a0), a1, false);
    case SYS_utimensat:
      // A null path sets the times of the descriptor itself.
      if (a1 == 0) return {"attr", FdPath(tid, fd0), false};
      return Named("attr", tid, static_cast<int>(a0), a1, false);
    case SYS_fchmod:
    case SYS_fchown:
      if (FdType(tid, fd0) == 0) return {};
      return {"attr", FdPath(tid, fd0), false};
    default:
      return {};
  }
}

const char* SyscallName(unsigned long number) {
  static const std::map<unsigned long, const char*> names = {
      {SYS_write, "write"},
      {SYS_pwrite64, "pwrite64"},
      {SYS_writev, "writev"},
      {SYS_pwritev, "pwritev"},
      {SYS_pwritev2, "pwritev2"},
      {SYS_fallocate, "fallocate"},
      {SYS_copy_file_range, "copy_file_range"},
      {SYS_sendfile, "sendfile"},
      {SYS_open, "open"},
      {SYS_openat, "openat"},
      {SYS_openat2, "openat2"},
      {SYS_creat, "creat"},
      {SYS_mknod, "mknod"},
      {SYS_mknodat, "mknodat"},
      {SYS_rename, "rename"},
      {SYS_renameat, "renameat"},
      {SYS_renameat2, "renameat2"},
      {SYS_link, "link"},
      {SYS_linkat, "linkat"},
      {SYS_symlink, "symlink"},
      {SYS_symlinkat, "symlinkat"},
      {SYS_unlink, "unlink"},
      {SYS_unlinkat, "unlinkat"},
      {SYS_rmdir, "rmdir"},
      {SYS_mkdir, "mkdir"},
      {SYS_mkdirat, "mkdirat"},
      {SYS_fsync, "fsync"},
      {SYS_fdatasync, "fdatasync"},
      {SYS_sync_file_range, "sync_file_range"},
      {SYS_syncfs, "syncfs"},
      {SYS_sync, "sync"},
      {SYS_truncate, "truncate"},
      {SYS_ftruncate, "ftruncate"},
      {SYS_chmod, "chmod"},
      {SYS_fchmod, "fchmod"},
      {SYS_fchmodat, "fchmodat"},
      {SYS_chown, "chown"},
      {SYS_fchown, "fchown"},
      {SYS_lchown, "lchown"},
      {SYS_fchownat, "fchownat"},
      {SYS_utime, "utime"},
      {SYS_utimes, "utimes"},
      {SYS_futimesat, "futimesat"},
      {SYS_utimensat, "utimensat"},
  };
  const auto found = names.find(number);
  return found == names.end() ? "?" : found->second;
}

// Starts `argv` stopped under this tracer; -1 when it cannot.
pid_t StartTraced(char** argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    options += "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kCannotRun);
    ::raise(SIGSTOP);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "crash_point: cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(kCannotRun);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  const long options =
      PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
    ::kill(pid, SIGKILL);
    return -1;
  }
  return pid;
}

void WriteCount(const std::string& file, long counted, const std::vector<Point>& points) {
  if (file.empty()) return;
  std::FILE* out = std::fopen(file.c_str(), "we");
  if (out == nullptr) {
    std::fprintf(stderr, "crash_point: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
    return;
  }
  std::fprintf(out, "points %ld\n", counted);
  for (const Point& p : points) {
    std::fprintf(out, "%ld %s %s %s\n", p.number, p.kind.c_str(), p.name.c_str(), p.path.c_str());
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kCount;
  long at = 0;
  std::string count_file;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) Usage();
    if (arg == "--kill-at" || arg == "--enospc-from") {
      if (mode != Mode::kCount) Usage();
      mode = arg == "--kill-at" ? Mode::kKill : Mode::kEnospc;
      at = std::atol(argv[++i]);
      if (at < 1) Usage();
    } else if (arg == "--count") {
      count_file = argv[++i];
    } else {
      Usage();
    }
  }
  if (i >= argc) Usage();

  const pid_t program = StartTraced(argv + i);
  if (program < 0) {
    std::fprintf(stderr, "crash_point: cannot trace %s\n", argv[i]);
    return kCannotRun;
  }
  std::map<pid_t, Thread> threads;
  threads[program] = Thread{};  // its SIGSTOP was taken by StartTraced
  std::vector<Point> points;
  long counted = 0;
  bool killed = false;
  int exit_code = kCannotRun;
  ::ptrace(PTRACE_SYSCALL, program, nullptr, nullptr);

  for (;;) {
    int status = 0;
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: the program and all its threads are gone
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      threads.erase(tid);
      if (tid == program) {
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    // A new thread may stop before its parent's clone event arrives: its first SIGSTOP is ours.
    const auto [known, first_sight] = threads.try_emplace(tid);
    if (first_sight) known->second.fresh = true;
    Thread& thread = known->second;
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    int deliver = 0;
    if (signal == (SIGTRAP | 0x80)) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
      if (!thread.in_syscall) {
        thread.in_syscall = true;
        const Effect effect = killed ? Effect{} : Classify(tid, regs);
        if (effect.kind != nullptr) {
          ++counted;
          points.push_back({counted, effect.kind, SyscallName(regs.orig_rax), effect.path});
          if (mode == Mode::kKill && counted == at) {
            // The whole thread group, before this call runs.
            ::kill(program, SIGKILL);
            killed = true;
            continue;
          }
          if (mode == Mode::kEnospc && counted >= at && effect.fills) {
            regs.orig_rax = static_cast<unsigned long long>(-1);
            ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
            thread.failing = true;
          }
        }
      } else {
        thread.in_syscall = false;
        if (thread.failing) {
          regs.rax = static_cast<unsigned long long>(-ENOSPC);
          ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
          thread.failing = false;
        }
      }
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_CLONE) {
      unsigned long child = 0;
      ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
      const auto [born, new_thread] = threads.try_emplace(static_cast<pid_t>(child));
      if (new_thread) born->second.fresh = true;
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXEC) {
      // execve's exit stop follows; the program is new but its thread state goes on.
    } else if (signal == SIGSTOP && thread.fresh) {
      thread.fresh = false;
    } else {
      thread.fresh = false;
      deliver = signal;
    }
    if (killed) continue;
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  WriteCount(count_file, counted, points);
  if (killed) return 128 + SIGKILL;
  return exit_code;
}
