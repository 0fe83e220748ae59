/*
 * Finds the program's own directory and makes sure the terminal is usable when the installer ends,
 * normally or by a signal. GuardTerminalOnSignals fills g_stdout_is_terminal and g_previous, which
 * ResetTerminalAndChain later reads from signal context. LeaveInstallerTerminal serves the
 * ordinary end: it closes the mirror, then writes the message to a standard stream if the mirror
 * has not shown it there.
 */
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/installer_host.h"
#include "platform/console/keyboard.h"

namespace installer {
namespace {

using platform::RestoreTerminal;
using platform::ScreenTerminal;

constexpr int kGuardedSignals[] = {SIGHUP, SIGTERM, SIGINT};
constexpr int kGuardedCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

// Indexed in step with kGuardedSignals; an entry is filled before its handler is installed, so the
// handler finds it ready.
struct sigaction g_previous[kGuardedCount];
// Worked out beforehand, because isatty is not on the list of functions a signal handler may call;
// write is.
volatile sig_atomic_t g_stdout_is_terminal = 0;

extern "C" void ResetTerminalAndChain(int sig) {
  RestoreTerminal();  // the keyboard's mode; exit handlers do not run when a signal ends us
  if (g_stdout_is_terminal) {
    static const char kReset[] = "\x1b[0m\x1b[?25h";
    ssize_t ignored = ::write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  for (int i = 0; i < kGuardedCount; ++i) {
    if (kGuardedSignals[i] != sig) continue;
    const struct sigaction& previous = g_previous[i];
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN) {
      previous.sa_handler(sig);
      return;
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered with the default action once this handler returns
}

}  // namespace

std::optional<std::string> OwnProgramDir() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // A program directly under the root would otherwise give an empty string.
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

void LeaveInstallerTerminal(ScreenTerminal* mirror, std::string_view message, bool failed) {
  std::vector<std::string> lines;
  if (!message.empty()) lines.emplace_back(message);
  if (mirror != nullptr) mirror->Leave(lines);
  if (message.empty()) return;
  if (!failed) {
    if (mirror != nullptr) return;
    const std::string line = std::string(message) + "\n";
    // A write may take part of the text: if 10 of 30 bytes go out, the loop sends the other 20. An
    // interrupted write is repeated, and another failure is dropped because the program is ending.
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  struct stat out {};
  struct stat err {};
  // Two descriptors on one terminal device have equal st_rdev. With standard error sent to a file,
  // isatty fails and the message is written there.
  const bool same_terminal = mirror != nullptr && ::isatty(STDERR_FILENO) == 1 &&
                             ::fstat(STDOUT_FILENO, &out) == 0 &&
                             ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  if (same_terminal) return;
  std::string text = "uldcfg: ";
  text += message;
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void GuardTerminalOnSignals() {
  g_stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1 ? 1 : 0;
  for (int i = 0; i < kGuardedCount; ++i) {
    struct sigaction previous {};
    if (::sigaction(kGuardedSignals[i], nullptr, &previous) != 0) continue;
    // On a second call the handler found is our own; storing it as the previous one would make it
    // call itself without end.
    if (previous.sa_handler == SIG_IGN || previous.sa_handler == &ResetTerminalAndChain) continue;
    g_previous[i] = previous;
    struct sigaction act {};
    act.sa_handler = &ResetTerminalAndChain;
    sigemptyset(&act.sa_mask);
    ::sigaction(kGuardedSignals[i], &act, nullptr);
  }
}

void IgnoreBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace installer
