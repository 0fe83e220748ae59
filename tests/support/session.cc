/*
 * Joins a door and a caller by a socket pair, one end for each program. Start makes the pair,
 * launches both programs and then closes its own copies of the ends. Finish collects the door
 * first and the caller second, then reads the transcript the caller wrote.
 */
#include "tests/support/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace testing_support {

void Session::Start(const std::string& door, const std::vector<std::string>& door_args,
                    ProgramOptions door_options, const std::string& caller,
                    std::vector<std::string> caller_args, const std::string& scratch_dir) {
  int line[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
    std::perror("socketpair");
    // A test cannot go on without a line, so the whole test program ends here.
    std::abort();
  }
  const int caller_fd = line[0];
  const int door_fd = line[1];
  transcript_ = scratch_dir + "/caller.transcript";

  caller_args.insert(caller_args.end(),
                     {"--fd", std::to_string(caller_fd), "--transcript", transcript_});
  ProgramOptions caller_options;
  // The child keeps the descriptor under the same number, so the number passed after --fd holds on
  // its side too.
  caller_options.inherited_fds = std::vector<int>{caller_fd};
  caller_ = StartProgram(caller, caller_args, caller_options);

  // Set last, so it replaces any value that the test put into door_options.
  door_options.env["ULD_FOSSIL_0"] = "fd:" + std::to_string(door_fd);
  door_options.inherited_fds = std::vector<int>{door_fd};
  door_ = StartProgram(door, door_args, door_options);

  // Only the two programs hold the line now, so each sees the other hang up.
  ::close(caller_fd);
  ::close(door_fd);
}

SessionRun Session::Finish() {
  SessionRun result;
  result.door = FinishProgram(door_);
  result.caller = FinishProgram(caller_);
  // A caller that ended before creating its transcript leaves received empty.
  if (HostExists(transcript_)) result.received = ReadHostFile(transcript_);
  return result;
}

SessionRun RunSession(const std::string& door, const std::vector<std::string>& door_args,
                      ProgramOptions door_options, const std::string& caller,
                      std::vector<std::string> caller_args, const std::string& scratch_dir) {
  Session session;
  session.Start(door, door_args, std::move(door_options), caller, std::move(caller_args),
                scratch_dir);
  return session.Finish();
}

}  // namespace testing_support
