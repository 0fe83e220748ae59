// uldzm: the door's transfer program for callers whose terminal speaks ZMODEM. The door starts
// it as it starts Bimodem, in the run's temporary directory with Bimodem's command tail; it
// sends the send list's files and receives the caller's uploads with lrzsz (sz, rz) on the
// caller's line, and writes BIMODEM.LOG for the door.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bimodem_files.h"
#include "common/program_info.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"
#include "uldzm/contract.h"
#include "uldzm/peer_program.h"
#include "uldzm/transfer.h"
#include "uldzm/transfer_line.h"

namespace {

constexpr std::string_view kVersion = "uldzm " ULD_VERSION;
// The default of 60 seconds and the exit codes are written out here as well as in the code below,
// so a change to either has to be made in both places.
constexpr std::string_view kHelp =
    "Usage: uldzm / BIMODEM.DES /B RATE /L PORT /T MINUTES /S BYTES\n"
    "       uldzm --help | --version\n"
    "\n"
    "The transfer program of the uld door for callers whose terminal speaks ZMODEM. uld starts\n"
    "it in the run's temporary directory (installed with uldcfg as the transfer program). It\n"
    "reads the private BIMODEM.CFG there, sends the files of the send list with sz within\n"
    "the byte limit and the minutes left, then receives the caller's uploads with rz into the\n"
    "upload directory under safe 8.3 names, and writes BIMODEM.LOG for the door.\n"
    "\n"
    "  ULD_FOSSIL_<n>  the caller's line of port /L n+1: a device path, fd:N or telnet:fd:N\n"
    "  ULD_DRIVE_<L>   host directory of DOS drive L: (with none set, C: is /)\n"
    "  ULDZM_SZ, ULDZM_RZ  lrzsz's sz and rz (default: found along PATH)\n"
    "  ULDZM_ANSWER_SECONDS  how long the caller's terminal has to answer ZMODEM before the\n"
    "                  transfer is given up (default 60)\n"
    "\n"
    "Exit codes: 0 the session ran; 2 it could not start (the reason on standard error).\n"
    "\n"
    "See uldzm(1) and uld(1).";

constexpr int kCannotStart = 2;
constexpr auto kConfigBytes = static_cast<std::uint32_t>(common::kBimodemConfigSize);

// Returns the exit code so that main can report and leave in one statement. It is used only before
// the transfer runs, so no log is written after such a failure.
int CannotStart(const std::string& reason) {
  std::fprintf(stderr, "uldzm: %s\n", reason.c_str());
  return kCannotStart;
}

// A variable that is set but empty counts as not set: an empty ULDZM_SZ still gives "sz".
std::string Environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Comes before the command tail is parsed, since a request for help or the version has no port
  // or limits to offer.
  if (common::WriteProgramInfo(args, kHelp, kVersion)) return 0;
  // Has to come before a peer runs: SIGPIPE must be ignored by then, or a write to a peer that has
  // already gone would end this process instead of returning an error.
  platform::InstallDoorSignals();

  uldzm::TransferPlan plan;
  std::string error;
  if (!uldzm::ParseCommandTail(args, plan.request, error)) return CannotStart(error);
  // The clock starts before the setup below, so the time spent there counts against the caller's
  // minutes. A steady clock keeps the deadline in place when the system time is changed.
  plan.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(plan.request.minutes);

  std::string cfg(kConfigBytes, '\0');
  {
    platform::DosFile file;
    std::uint32_t got = 0;
    if (!file.Open(common::kBimodemConfigName, platform::OpenMode::kRead).ok() ||
        !file.Read(cfg.data(), kConfigBytes, got).ok()) {
      return CannotStart("no " + std::string(common::kBimodemConfigName) +
                         " in the current directory");
    }
    // Cut to what was read, so that a field past the end of a short file is missing rather than
    // made of filler bytes.
    cfg.resize(got);
  }
  plan.config = uldzm::ReadTransferConfig(cfg);
  // Checked before the line is opened, so a wrong setting is reported before the caller is
  // involved. An empty directory passes this check.
  if (!plan.config.upload_dir.empty() && !platform::DirExists(plan.config.upload_dir)) {
    return CannotStart("the upload directory " + plan.config.upload_dir + " does not exist");
  }

  uldzm::TransferLine line;
  const platform::Status opened = line.Open(plan.request.port);
  if (!opened.ok()) return CannotStart("the caller's line cannot be opened: " + opened.ToString());
  // The plan holds only the descriptor, so `line` is declared at this level to outlive the call of
  // RunTransfer.
  plan.line = line.fd();
  plan.sz = Environment("ULDZM_SZ", "sz");
  plan.rz = Environment("ULDZM_RZ", "rz");
  // A terminal that never answers ZMODEM does not hold the node: given up after this long.
  const std::string answer = Environment("ULDZM_ANSWER_SECONDS", "60");
  char* answer_end = nullptr;
  // The end pointer tells a number from other text: "abc" leaves it at the start, and "60s" leaves
  // it at the s. Zero is refused because a peer started with a zero answer time has no such limit.
  // "-1" wraps to a huge value and fails the upper bound.
  const unsigned long answer_seconds = std::strtoul(answer.c_str(), &answer_end, 10);
  if (answer_end == answer.c_str() || *answer_end != '\0' || answer_seconds == 0 ||
      answer_seconds > 3600) {
    return CannotStart("ULDZM_ANSWER_SECONDS must be a number of seconds from 1 to 3600");
  }
  plan.answer_within = std::chrono::seconds(answer_seconds);
  // Without lrzsz nothing can be transferred: said at once, not after the caller has waited.
  for (const auto& [program, setting] : {std::pair{plan.sz, "ULDZM_SZ"}, {plan.rz, "ULDZM_RZ"}}) {
    // Both programs are required, even when the session turns out to move files in one direction
    // only.
    if (!uldzm::CanRun(program)) {
      return CannotStart(program + " cannot be run (install lrzsz, or set " + setting +
                         " to its path)");
    }
  }

  // From here on problems are reported on standard error but no longer change the exit code, which
  // says only that the session ran.
  const uldzm::TransferResult result = uldzm::RunTransfer(plan);
  if (!result.note.empty()) std::fprintf(stderr, "uldzm: %s\n", result.note.c_str());
  // Written once, after the whole transfer, from the lines gathered in the result. Without a log
  // path in the configuration nothing is written, and that is not reported.
  if (!plan.config.log_file.empty() && !uldzm::WriteLog(plan.config.log_file, result.log_lines)) {
    std::fprintf(stderr, "uldzm: %s cannot be written\n", plan.config.log_file.c_str());
  }
  return 0;
}
