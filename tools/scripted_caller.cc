// The caller at the other end of the door's port, for the end-to-end tests and the demo. It reads
// everything the door sends, answers each description prompt (the "> " the door ends its prompt
// with) from a script, can drop carrier at a chosen prompt, and keeps a transcript.
//
//   scripted_caller (--fd N | --device PATH) [options]
//   scripted_caller [options] -- PROGRAM ARGS...
//   scripted_caller --render visible|plain FILE
// The second form makes the line itself, a socket pair, and starts PROGRAM (the door) with its
// end as an inherited descriptor named in the environment (ULD_FOSSIL_0=fd:N, or the variable
// given by --port-env); it ends with PROGRAM's exit code. The third form prints a saved
// transcript.
//     -a, --answer TEXT      the answer to the next prompt (repeatable, in order)
//     --answers-file FILE    more answers, one a line
//     --erase                erase the text the door offers before typing an answer
//     --drop-at N            hang up when the N-th prompt comes instead of answering it
//     --hold-at N            stop answering when the N-th prompt comes: from then on only read,
//                            until the door hangs up (for a test that signals the door there)
//     --mark FILE            create FILE when the prompt of --hold-at has come
//     --transcript FILE      write the bytes received, unchanged, to FILE
//     --show raw|visible|plain
//                            print what was received at the end: unchanged, with control
//                            characters and escape sequences visible, or as a screen would
//                            show it (escape sequences removed, box characters as UTF-8)
//     --timeout SECONDS      give up when nothing comes for this long (default 30)
//     --port-env NAME        the variable that names the line for PROGRAM (ULD_FOSSIL_0)
//     --run COMMAND          before reading anything, run COMMAND (/bin/sh -c) with its
//                            standard input and output on the line, and wait for it: a real
//                            transfer peer such as lrzsz's rz or sz (repeatable, in order)
//     --drop-after-run       hang up as soon as the last --run command has ended
//     --max-prompts N        hang up at prompt N+1, so that a script that keeps failing the
//                            door's length test cannot go on for ever (default 500)
//     --flood N              type N times "x" at the first prompt before its answer (a caller
//                            whose modem floods the door)
// Prompts after the last answer get an empty answer (Enter), which takes the offered text.
// Ends when the door closes its end (exit code 0), or on a time-out (exit code 2).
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kPrompt[] = "> ";
constexpr char kEnter = '\r';
constexpr char kDelete = 127;
constexpr std::size_t kLineLimit = 80;  // more than the door's editor ever holds

void Usage() {
  std::fprintf(stderr,
               "usage: scripted_caller (--fd N | --device PATH) [-a TEXT]... [--answers-file F]\n"
               "       [--erase] [--drop-at N] [--hold-at N [--mark F]] [--transcript F]\n"
               "       [--show raw|visible|plain] [--run COMMAND]... [--drop-after-run]\n"
               "       [--timeout S] [--max-prompts N] [--flood N] [--port-env NAME]\n"
               "       [-- PROGRAM ARGS...]\n"
               "       scripted_caller --render visible|plain FILE\n");
  std::exit(64);
}

bool Send(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Code page 437 characters the door draws with, as UTF-8.
const char* Cp437(unsigned char c) {
  switch (c) {
    case 176:
      return "\u2591";
    case 177:
      return "\u2592";
    case 178:
      return "\u2593";
    case 179:
      return "\u2502";
    case 184:
      return "\u2555";
    case 190:
      return "\u255b";
    case 205:
      return "\u2550";
    case 212:
      return "\u2558";
    case 213:
      return "\u2552";
    case 254:
      return "\u25a0";
    default:
      return "?";
  }
}

// The received bytes as a screen would show them, roughly: escape sequences and carriage
// returns left out, backspace taking back the character before it.
std::string Plain(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 27 && i + 1 < in.size() && in[i + 1] == '[') {
      i += 2;
      while (i < in.size() && !(in[i] >= '@' && in[i] <= '~')) ++i;
      continue;
    }
    if (c == 8 || c == 127) {
      if (!out.empty() && out.back() != '\n') out.pop_back();
    } else if (c == '\n' || c == '\t' || (c >= 32 && c < 127)) {
      out += static_cast<char>(c);
    } else if (c >= 128) {
      out += Cp437(c);
    }
  }
  return out;
}

// Every byte readable: escape as \e, other control characters as ^X (line feed also ends the
// line), characters above 127 as \xNN.
std::string Visible(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    char buf[8];
    if (c == 27) {
      out += "\\e";
    } else if (c == '\n') {
      out += "^J\n";
    } else if (c < 32) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else if (c == 127) {
      out += "^?";
    } else if (c > 127) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// True when the "> " at `at` begins a line, escape sequences before it not counted: that is how
// the door's input line starts, while a "> " inside a text (the banner's "<tm> ") does not.
bool StartsLine(const std::string& in, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && in[i - 1] == 'm') {
    // Step back over one colour sequence ESC [ ... m, if that is what ends here.
    std::size_t j = i - 1;
    while (j > 0 && ((in[j - 1] >= '0' && in[j - 1] <= '9') || in[j - 1] == ';')) --j;
    if (j < 2 || in[j - 1] != '[' || in[j - 2] != 27) break;
    i = j - 2;
  }
  return i == 0 || in[i - 1] == '\r' || in[i - 1] == '\n' || in[i - 1] == '\f';
}

// Starts `program` with the door's end of a new socket pair; returns the caller's end.
int StartDoor(char** program, const std::string& port_env, pid_t& pid) {
  int line[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
    std::perror("scripted_caller: socketpair");
    std::exit(1);
  }
  pid = ::fork();
  if (pid < 0) {
    std::perror("scripted_caller: fork");
    std::exit(1);
  }
  if (pid == 0) {
    ::fcntl(line[1], F_SETFD, 0);  // the door inherits its end of the line
    ::setenv(port_env.c_str(), ("fd:" + std::to_string(line[1])).c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(program[0], program);
    std::perror("scripted_caller: cannot start the program");
    _exit(127);
  }
  ::close(line[1]);
  return line[0];
}

// Runs `command` through /bin/sh on the line `fd` and waits for it; its exit code.
int RunOnLine(const std::string& command, int fd) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int fd = -1;
  std::vector<std::string> answers;
  bool erase = false;
  long drop_at = 0;
  long hold_at = 0;
  std::string mark_file;
  std::string transcript_file;
  std::string show;
  int timeout_s = 30;
  long max_prompts = 500;
  std::size_t flood = 0;
  std::string port_env = "ULD_FOSSIL_0";
  std::vector<std::string> runs;
  bool drop_after_run = false;
  char** program = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--fd") {
      fd = std::atoi(value().c_str());
    } else if (arg == "--device") {
      const std::string path = value();
      fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        std::fprintf(stderr, "scripted_caller: cannot open %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
      }
    } else if (arg == "-a" || arg == "--answer") {
      answers.push_back(value());
    } else if (arg == "--answers-file") {
      std::ifstream in(value());
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        answers.push_back(line);
      }
    } else if (arg == "--run") {
      runs.push_back(value());
    } else if (arg == "--drop-after-run") {
      drop_after_run = true;
    } else if (arg == "--erase") {
      erase = true;
    } else if (arg == "--drop-at") {
      drop_at = std::atol(value().c_str());
    } else if (arg == "--hold-at") {
      hold_at = std::atol(value().c_str());
    } else if (arg == "--mark") {
      mark_file = value();
    } else if (arg == "--transcript") {
      transcript_file = value();
    } else if (arg == "--show") {
      show = value();
    } else if (arg == "--") {
      if (i + 1 >= argc) Usage();
      program = argv + i + 1;
      break;
    } else if (arg == "--render") {
      const std::string how = value();
      std::ifstream in(value(), std::ios::binary);
      if (!in) return 1;
      const std::string saved((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      std::fputs((how == "plain" ? Plain(saved) : Visible(saved)).c_str(), stdout);
      return 0;
    } else if (arg == "--port-env") {
      port_env = value();
    } else if (arg == "--flood") {
      flood = static_cast<std::size_t>(std::atol(value().c_str()));
    } else if (arg == "--max-prompts") {
      max_prompts = std::atol(value().c_str());
    } else if (arg == "--timeout") {
      timeout_s = std::atoi(value().c_str());
    } else {
      Usage();
    }
  }
  pid_t door_pid = -1;
  if (program != nullptr) {
    if (fd >= 0) Usage();
    fd = StartDoor(program, port_env, door_pid);
  }
  if (fd < 0) Usage();

  std::string received;
  std::size_t scanned = 0;
  std::size_t next_answer = 0;
  long prompts = 0;
  bool timed_out = false;
  bool hung_up_at_end = false;
  for (const std::string& command : runs) {
    const int code = RunOnLine(command, fd);
    if (code != 0)
      std::fprintf(stderr, "scripted_caller: %s ended with %d\n", command.c_str(), code);
  }
  if (drop_after_run) {
    ::close(fd);
    hung_up_at_end = true;
  }
  while (!hung_up_at_end) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_s * 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timed_out = true;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the door has closed its end (EIO on a pty)
    received.append(buf, static_cast<std::size_t>(n));

    bool hung_up = false;
    for (std::size_t at = received.find(kPrompt, scanned); at != std::string::npos;
         at = received.find(kPrompt, scanned)) {
      scanned = at + 2;
      if (!StartsLine(received, at)) continue;
      ++prompts;
      if (prompts > max_prompts) {
        std::fprintf(stderr, "scripted_caller: more than %ld prompts, hanging up\n", max_prompts);
        ::close(fd);
        hung_up = true;
        break;
      }
      if (prompts == drop_at) {
        ::close(fd);
        hung_up = true;
        break;
      }
      if (hold_at > 0 && prompts >= hold_at) {
        if (prompts == hold_at && !mark_file.empty()) std::ofstream(mark_file) << prompts << "\n";
        continue;  // no answer any more: only reading
      }
      std::string keys;
      if (prompts == 1) keys.append(flood, 'x');
      const std::string answer = next_answer < answers.size() ? answers[next_answer++] : "";
      if (erase && !answer.empty()) keys.append(kLineLimit, kDelete);
      keys += answer;
      keys += kEnter;
      Send(fd, keys);
    }
    if (hung_up) {
      hung_up_at_end = true;
      break;
    }
    if (received.size() > scanned + 1) scanned = received.size() - 1;
  }

  if (!transcript_file.empty()) {
    std::ofstream(transcript_file, std::ios::binary) << received;
  }
  if (show == "raw") {
    std::fwrite(received.data(), 1, received.size(), stdout);
  } else if (show == "visible") {
    std::fputs(Visible(received).c_str(), stdout);
  } else if (show == "plain") {
    std::fputs(Plain(received).c_str(), stdout);
  }
  std::fflush(stdout);
  if (!hung_up_at_end) ::close(fd);
  int exit_code = 0;
  if (door_pid > 0) {
    if (timed_out) ::kill(door_pid, SIGTERM);  // the door we started is stuck
    int status = 0;
    while (::waitpid(door_pid, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (timed_out) {
    std::fprintf(stderr, "scripted_caller: nothing came for %d seconds\n", timeout_s);
    return 2;
  }
  return exit_code;
}
