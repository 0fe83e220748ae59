/*
 * Drives a program inside a detached tmux session and reads its screen back as text or coloured
 * cells. Every action is a separate short tmux client run by RunTmux, addressed to a private
 * server through the session's own socket name. The constructor wraps the program in a shell
 * command that records its exit code in a file and then keeps the pane alive. The waiting methods
 * poll, capturing the screen through Rows or looking for that file, until the condition holds or
 * the deadline passes.
 */
#include "tests/support/tmux_session.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/process/delay.h"

extern char** environ;

namespace testing_support {
namespace {

constexpr std::uint16_t kPollPauseMs = 15;
constexpr const char* kSession = "uld";

// PC colour of each ANSI colour number (ANSI: red 1, blue 4; PC: blue 1, red 4).
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Inside single quotes the shell treats everything literally except the quote itself, which has to
// close, escape and reopen the string: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Tries fixed places and ignores PATH. An empty result leaves the session unstarted.
std::string FindTmux() {
  for (const char* path : {"/usr/bin/tmux", "/bin/tmux", "/usr/local/bin/tmux"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Length in bytes of the UTF-8 character that starts with `lead`.
std::size_t Utf8Length(unsigned char lead) {
  // The high bits of the first byte give the length: 0xC3 matches the 110xxxxx pattern and gives
  // 2. A stray continuation byte counts as 1, so loops stepping by this length always advance.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Runs tmux with `args` and returns what it wrote to standard output. posix_spawn rather than
// fork: the screen is polled often, and forking a sanitized test binary is slow.
std::string RunTmux(const std::string& tmux, const std::vector<std::string>& args) {
  std::vector<std::string> argv_strings{tmux};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into `argv_strings`, which must not change or go away before posix_spawn
  // has returned.
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Never talk to a tmux server that the tests may be running inside.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    // The equals sign is part of the match, so variables such as TMUX_TMPDIR pass through.
    if (std::string_view(*e).substr(0, 5) != "TMUX=") env_strings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int fds[2];
  // Both ends close on exec in the child; the dup2 copy on standard output does not carry the flag
  // and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, tmux.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    // The parent's write end is closed by now; otherwise read would never report end of file.
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    // Reaps the child and drops its status. Callers judge success by the output alone.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(fds[0]);
  return output;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Applies the SGR parameters `params` ("0;96;40") to a foreground and background.
void ApplySgr(const std::string& params, int& fg, int& bg) {
  std::vector<int> codes;
  std::string number;
  // The added semicolon flushes the last number. An empty parameter counts as 0, so "" is a reset
  // and "1;;31" gives 1, 0, 31.
  for (char c : params + ";") {
    if (c == ';') {
      codes.push_back(number.empty() ? 0 : std::stoi(number));
      number.clear();
    } else {
      number += c;
    }
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      fg = 7;
      bg = 0;
    } else if (code >= 30 && code <= 37) {
      // Code 31 (ANSI red) takes entry 1 and gives PC colour 4; its bright form 91 gives 12 below.
      fg = kPcColour[code - 30];
    } else if (code >= 90 && code <= 97) {
      fg = kPcColour[code - 90] + 8;
    } else if (code == 39) {
      fg = 7;
    } else if (code >= 40 && code <= 47) {
      bg = kPcColour[code - 40];
    } else if (code == 49) {
      bg = 0;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      const int n = codes[i + 2];
      // Palette entry 9 becomes kPcColour[1] + 8 = 12, and entries from 16 up fall back to 7. A
      // background keeps three bits, so 12 is stored as 4.
      const int pc = n < 8 ? kPcColour[n] : n < 16 ? kPcColour[n - 8] + 8 : 7;
      if (code == 38) {
        fg = pc;
      } else {
        bg = pc & 7;
      }
      // Steps over the 5 and the palette number, which would otherwise be read as codes of their
      // own; a palette number 0 would reset both colours.
      i += 2;
    }
  }
}

}  // namespace

std::string Utf8Columns(const std::string& line, int column, int length) {
  std::size_t at = 0;
  // Walks by characters, each taken as one column. In "aéb", column 2 and length 1 give bytes 1 to
  // 2, the "é". A line that ends early gives a shorter or empty result.
  for (int c = 1; c < column && at < line.size(); ++c) {
    at += Utf8Length(static_cast<unsigned char>(line[at]));
  }
  std::size_t end = at;
  for (int c = 0; c < length && end < line.size(); ++c) {
    end += Utf8Length(static_cast<unsigned char>(line[end]));
  }
  return line.substr(at, end - at);
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::string>& env, int columns, int rows)
    : tmux_(FindTmux()), columns_(columns), rows_(rows) {
  static int sessions = 0;
  // The process id separates test binaries running at once, and the counter separates sessions
  // within one.
  socket_ = "uld-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
  if (tmux_.empty()) return;
  // The pane stays when the program ends, without a notice over its screen.
  WriteHostFile(dir_ / "tmux.conf", "set -g status off\n");
  // The shell stays after the program to note its exit code and keep the pane (and the screen
  // the program left) alive; tmux's own note of a dead pane's status is not reliable.
  std::string command = "/usr/bin/env -i";
  for (const auto& [name, value] : env) command += " " + ShellQuote(name + "=" + value);
  for (const std::string& arg : argv) command += " " + ShellQuote(arg);
  const std::string rc = dir_ / "rc";
  // The code is written under another name and then renamed, so WaitForExit cannot find a file
  // that is still empty. The echo must directly follow the program, or $? would belong to another
  // command.
  command += "; echo $? > " + ShellQuote(rc + ".new") + " && mv " + ShellQuote(rc + ".new") + " " +
             ShellQuote(rc) + "; exec sleep 86400";
  Tmux({"new-session", "-d", "-s", kSession, "-x", std::to_string(columns_), "-y",
        std::to_string(rows_), "-c", cwd, command});
  // Also serves as the check that the server is up: without an answer the path stays empty and
  // started() is false.
  std::istringstream socket_path(Tmux({"display-message", "-p", "-t", kSession, "#{socket_path}"}));
  std::getline(socket_path, socket_path_);
  started_ = !socket_path_.empty();
}

TmuxSession::~TmuxSession() {
  if (tmux_.empty()) return;
  Tmux({"kill-server"});
  // The server does not always take its socket with it.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
}

std::string TmuxSession::Tmux(std::vector<std::string> args) {
  // Every call names the socket, so no command can reach the default server.
  std::vector<std::string> full{"-L", socket_, "-f", dir_ / "tmux.conf"};
  full.insert(full.end(), args.begin(), args.end());
  return RunTmux(tmux_, full);
}

void TmuxSession::Type(std::string_view text) {
  // With -l the text "Enter" is typed as five letters, and -- lets text begin with a dash.
  Tmux({"send-keys", "-t", kSession, "-l", "--", std::string(text)});
}

void TmuxSession::Press(std::string_view key) {
  Tmux({"send-keys", "-t", kSession, std::string(key)});
}

void TmuxSession::CopyOutputTo(const std::string& file) {
  // tmux hands this command to a shell, hence the quoting.
  Tmux({"pipe-pane", "-O", "-t", kSession, "cat >> " + ShellQuote(file)});
}

std::vector<std::string> TmuxSession::Rows() {
  std::vector<std::string> rows = SplitLines(Tmux({"capture-pane", "-p", "-t", kSession}));
  // Guarantees exactly `rows_` entries even when tmux printed nothing, so callers can index any
  // valid row.
  rows.resize(static_cast<std::size_t>(rows_));
  for (std::string& row : rows) {
    int length = 0;
    for (std::size_t i = 0; i < row.size(); i += Utf8Length(static_cast<unsigned char>(row[i]))) {
      ++length;
    }
    // Padding goes by characters, not bytes: a row holding only "é" has two bytes but gets 79
    // blanks at width 80.
    if (length < columns_) row.append(static_cast<std::size_t>(columns_ - length), ' ');
  }
  last_rows_ = rows;
  return rows;
}

std::vector<std::vector<TerminalCell>> TmuxSession::Cells() {
  std::vector<std::string> lines = SplitLines(Tmux({"capture-pane", "-p", "-e", "-t", kSession}));
  lines.resize(static_cast<std::size_t>(rows_));
  std::vector<std::vector<TerminalCell>> cells;
  // Kept across lines, so a colour set on one row stays in force on the next until a sequence
  // changes it.
  int fg = 7;
  int bg = 0;
  for (const std::string& line : lines) {
    std::vector<TerminalCell> row;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        // Finds the letter that ends the escape sequence. Only 'm' changes colours, the others are
        // skipped, and an unfinished sequence ends the row.
        std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), fg, bg);
        i = end + 1;
        continue;
      }
      const std::size_t length = Utf8Length(static_cast<unsigned char>(line[i]));
      // Foreground sits in the low four bits and background above it: 12 on 1 gives 0x1C. Missing
      // cells at the end of a row are filled with blanks of attribute 7.
      row.push_back(
          TerminalCell{line.substr(i, length), static_cast<std::uint8_t>(fg | (bg << 4))});
      i += length;
    }
    while (row.size() < static_cast<std::size_t>(columns_)) row.push_back(TerminalCell{" ", 7});
    cells.push_back(std::move(row));
  }
  return cells;
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                          int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The screen is captured before the clock is checked, so even a timeout of 0 gets one look.
    if (done(Rows())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    platform::Delay(kPollPauseMs);
  }
}

bool TmuxSession::WaitForTextAt(int row, int column, std::string_view text, int timeout_ms) {
  // Utf8Columns counts characters, so the length of `text` must be counted that way too.
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); i += Utf8Length(static_cast<unsigned char>(text[i]))) {
    ++characters;
  }
  return WaitFor(
      [&](const std::vector<std::string>& rows) {
        return Utf8Columns(rows[static_cast<std::size_t>(row - 1)], column, characters) == text;
      },
      timeout_ms);
}

bool TmuxSession::WaitForTextOnRow(int row, std::string_view text, int timeout_ms) {
  return WaitFor(
      [&](const std::vector<std::string>& rows) {
        return rows[static_cast<std::size_t>(row - 1)].find(text) != std::string::npos;
      },
      timeout_ms);
}

std::optional<int> TmuxSession::WaitForExit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string rc = dir_ / "rc";
  for (;;) {
    // The file holds the number and a newline, which stoi ignores.
    if (HostExists(rc)) return std::stoi(ReadHostFile(rc));
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    platform::Delay(kPollPauseMs);
  }
}

std::pair<int, int> TmuxSession::Cursor() {
  std::istringstream in(Tmux({"display-message", "-p", "-t", kSession, "#{cursor_x} #{cursor_y}"}));
  int x = -1;
  int y = -1;
  in >> x >> y;
  // tmux counts from 0. When it gives no answer the result is {0, 0}, which is no valid position.
  return {x + 1, y + 1};
}

bool TmuxSession::CursorShown() {
  return Tmux({"display-message", "-p", "-t", kSession, "#{cursor_flag}"}) == "1\n";
}

}  // namespace testing_support
