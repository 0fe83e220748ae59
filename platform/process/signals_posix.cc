#include <signal.h>
#include <string.h>

#include <string>

#include "platform/process/signals.h"

namespace platform {
namespace {

volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_stop_signal = 0;  // the signal number; 0 while there was none

extern "C" void NoteSignal(int sig) {
  if (sig == SIGHUP) {
    g_hangup = 1;
  } else if (g_stop_signal == 0) {
    g_stop_signal = sig;
  }
}

}  // namespace

void InstallDoorSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    struct sigaction found {};
    if (::sigaction(sig, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
    struct sigaction note {};
    note.sa_handler = &NoteSignal;
    sigemptyset(&note.sa_mask);
    // Calls in progress (reads, lock waits) go on as if nothing had happened; poll and the
    // sleeps return early all the same, which is where the run waits.
    note.sa_flags = SA_RESTART;
    ::sigaction(sig, &note, nullptr);
  }
}

bool HangupSignalled() {
  return g_hangup != 0;
}

bool StopSignalled() {
  return g_stop_signal != 0;
}

std::string_view StopSignalName() {
  switch (g_stop_signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return {};
  }
}

std::string SignalName(int sig) {
  const char* name = ::sigabbrev_np(sig);
  return name != nullptr ? "SIG" + std::string(name) : std::to_string(sig);
}

}  // namespace platform
