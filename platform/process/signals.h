// The signals a running door takes from the host, turned into flags that the run looks at
// where it can act on them. The handlers only set the flags; no handler ends the program, so
// every signal that the door takes leads to its normal end, through EndRun.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// From now on SIGHUP marks the caller's hang-up, SIGTERM and SIGINT mark a stop, and SIGPIPE is
// ignored (writing into a pipe whose reader has gone fails that write only). A signal that the
// program found ignored (a door started under nohup) stays ignored. Interrupted system calls are
// restarted; waits (poll, sleeps) return early, so that a waiting loop sees the flag at once.
// Call it once, first thing in main.
void InstallDoorSignals();

// True once SIGHUP has arrived: the caller has hung up.
bool HangupSignalled();
// True once SIGTERM or SIGINT has arrived: the run is to finish without asking anybody.
bool StopSignalled();
// The signal that asked for the stop: "SIGTERM" or "SIGINT"; empty while there was none.
std::string_view StopSignalName();

// Signal `sig` as reports name it: "SIGKILL"; its number where the host has no name for it.
std::string SignalName(int sig);

}  // namespace platform
