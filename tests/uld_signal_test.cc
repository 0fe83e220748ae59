// Signals to the door in the middle of a whole remote session: the built door in a small Remote
// Access tree, the Bimodem stand-in in Bimodem's place and the scripted caller on the other end
// of the line, the clock pinned. SIGHUP is the caller hanging up, SIGTERM a stop that takes the
// uploads in without asking the caller; either way the run ends normally with every upload in
// place and the transfer program gone. A console pipe whose reader has gone does not end the
// door either, and a door killed outright does not leave its transfer program behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/config_block.h"
#include "platform/process/delay.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/endpoints.h"
#include "tests/support/run_program.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"
#include "tests/support/uld_session_fixture.h"

namespace {

using testing_support::BbsTree;
using testing_support::Has;
using testing_support::HostExists;
using testing_support::ProcessGone;
using testing_support::ProgramOptions;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::Session;
using testing_support::SessionRun;
using testing_support::SignalProcess;

const std::string kBin = testing_support::kBuiltPrograms;
using testing_support::kPinnedTime;  // directory 1467ADA5
const std::string kStamp = testing_support::kStamp;
const std::string kTempDir = "BBS/1467ADA5";
const std::string kLost = "Not available, due to carrier lost";

// What the stand-in logs for the tree's one requested file, A.ZIP of 3000 bytes, at 2400 bps.
const std::string kDszLine =
    "S   3000  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n";

// Three uploads, asked for in this order: two with a description from Bimodem, one without.
const std::string kFirstFromBimodem = "The first one, from Bimodem";
const std::string kSecondFromBimodem = "The second one, from Bimodem";
const std::string kUploads =
    "ONE.ZIP=1024=" + kFirstFromBimodem + ";TWO.ZIP=2048=" + kSecondFromBimodem + ";XTRA.ZIP=3072=";
// What the caller types at the first prompt (over the offered text).
const std::string kTyped = "Typed by the caller himself";
// Delivered by a stand-in that is still alive when its hold is over: it must never arrive.
const std::string kLateUpload = "LATE.ZIP=1024=Came after the run";

// The summary as a caller with ANSI receives it.
const std::string kSummary = "\n\r\n\r\x1b[0;40;1;37m3\x1b[0;40;36m file(s) transferred for ";

// FileDoor's update record for Joe Caller, user 42.
std::string UpdateRecord(std::uint16_t count, std::uint16_t kb) {
  return testing_support::UpdateRecordOf(count, kb);
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

std::string FileOrNone(const std::string& path) {
  return HostExists(path) ? ReadHostFile(path) : "(none)";
}

using testing_support::WaitFor;

class UldSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.InstallStandin(kBin + "/bimodem_standin");
    ASSERT_TRUE(testing_support::InstallDoor(kBin + "/uld", tree.Config(), program));
  }

  ProgramOptions Options() {
    ProgramOptions options;
    options.cwd = tree.Host("BBS");
    options.env["ULD_DRIVE_C"] = c.path();
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (l != 'C') options.env[std::string("ULD_DRIVE_") + l] = std::nullopt;
    }
    options.env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
    options.env["STANDIN_RECORD"] = std::nullopt;
    options.env["STANDIN_UPLOADS"] = kUploads;
    options.env["STANDIN_LATE_UPLOADS"] = kLateUpload;
    options.env["STANDIN_HOLD"] = std::nullopt;
    options.env["STANDIN_MARK"] = std::nullopt;
    options.faked_time = kPinnedTime;
    return options;
  }

  // Holds the transfer: the stand-in stays on after delivering, says so in the mark, and notes
  // in its record the signal that ends it.
  void HoldTransfer(ProgramOptions& options) {
    options.env["STANDIN_HOLD"] = "30";
    options.env["STANDIN_MARK"] = mark;
    options.env["STANDIN_RECORD"] = record;
  }

  // The signal that ended the stand-in's hold, as its record says; empty when none did.
  std::string StandinEndedBy() const {
    const std::string text = HostExists(record) ? ReadHostFile(record) : "";
    const std::size_t at = text.find("signal=");
    return at == std::string::npos ? "" : text.substr(at + 7, text.find('\n', at) - at - 7);
  }

  void Start(const ProgramOptions& options, const std::vector<std::string>& caller_args) {
    session.Start(program, {"1", "2400", "@FD$$$$$$.TMP"}, options, kBin + "/scripted_caller",
                  caller_args, scratch.path());
  }

  // Waits for the mark, then sends `signal` to the door. Without a mark the door is killed, so
  // that the test fails at once.
  bool SignalAtMark(int signal) {
    const bool reached = WaitFor([this] { return HostExists(mark); }, 30);
    SignalProcess(session.door_pid(), reached ? signal : SIGKILL);
    return reached;
  }

  // The stand-in's process id from its mark.
  int StandinPid() const { return std::stoi(ReadHostFile(mark)); }

  ScopedTempDir c;
  ScopedTempDir bin;
  ScopedTempDir scratch;
  BbsTree tree{c.path()};
  std::string program = bin / "uld";
  std::string mark = scratch / "signal.mark";
  std::string record = scratch / "standin.record";
  Session session;
};

enum class When { kTransfer, kFirstPrompt, kSecondPrompt };

struct SignalRow {
  int signal;
  const char* signal_name;
  When when;
  const char* when_name;
  int prompts_seen;  // description prompts the caller received
  // The three uploads' lines in FILES.BBS, without the name.
  std::string one;
  std::string two;
  std::string xtra;
};

void PrintTo(const SignalRow& row, std::ostream* os) {
  *os << row.signal_name << " " << row.when_name;
}

class UldSignalRow : public UldSignal, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(UldSignalRow, RunEndsNormallyWithEveryUploadPlaced) {
  const SignalRow& row = GetParam();
  ProgramOptions options = Options();
  // The caller types over the first prompt's offer; it holds at the prompt where it is
  // signalled.
  std::vector<std::string> caller_args = {"--erase", "-a", kTyped};
  if (row.when == When::kTransfer) {
    HoldTransfer(options);
  } else {
    caller_args.insert(caller_args.end(),
                       {"--hold-at", row.when == When::kFirstPrompt ? "1" : "2", "--mark", mark});
  }
  Start(options, caller_args);
  const bool reached = SignalAtMark(row.signal);
  SessionRun run = session.Finish();
  ASSERT_TRUE(reached) << "the signal's moment never came\n" << run.door.output;

  EXPECT_EQ(run.door.exit_code, 0) << "signal " << run.door.end_signal << "\n" << run.door.output;
  EXPECT_EQ(run.caller.exit_code, 0) << "the caller saw the door hang up";
  if (row.when == When::kTransfer) {
    EXPECT_EQ(StandinEndedBy(), row.signal_name) << "the door's signal did not reach the transfer";
    EXPECT_TRUE(ProcessGone(StandinPid())) << "the transfer program is still running";
  }

  EXPECT_EQ(FileOrNone(tree.Host("UP/FILES.BBS")), "ONE.ZIP      " + row.one + "\r\n" +
                                                       "TWO.ZIP      " + row.two + "\r\n" +
                                                       "XTRA.ZIP     " + row.xtra + "\r\n");
  EXPECT_EQ(FileOrNone(tree.Host("UP/ONE.ZIP")), std::string(1024, 'O'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/TWO.ZIP")), std::string(2048, 'T'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/XTRA.ZIP")), std::string(3072, 'X'));
  EXPECT_FALSE(HostExists(tree.Host("UP/LATE.ZIP"))) << "the transfer went on after the run";
  EXPECT_EQ(FileOrNone(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(3, 6));
  std::string log = kStamp + "  Upload-B C:\\UP\\ONE.ZIP\r\n" + kStamp +
                    "  Upload-B C:\\UP\\TWO.ZIP\r\n" + kStamp + "  Upload-B C:\\UP\\XTRA.ZIP\r\n";
  if (row.signal == SIGTERM) {
    log +=
        kStamp + "  Run stopped by signal SIGTERM: uploads taken in without asking the caller\r\n";
  }
  EXPECT_EQ(FileOrNone(tree.Host("BBS/ULD.LOG")), log);
  EXPECT_EQ(FileOrNone(tree.Host("BBS/DSZ.LOG")), kDszLine);
  EXPECT_FALSE(HostExists(tree.Host(kTempDir)));

  EXPECT_EQ(Count(run.received, "Filename : "), static_cast<std::size_t>(row.prompts_seen))
      << "no question after the signal";
  // A stopped run still says goodbye to a caller who is there; a hung-up line gets nothing.
  EXPECT_EQ(Has(run.received, kSummary), row.signal == SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    HangUpAndStop, UldSignalRow,
    ::testing::Values(SignalRow{SIGHUP, "SIGHUP", When::kTransfer, "during the transfer", 0, kLost,
                                kLost, kLost},
                      SignalRow{SIGHUP, "SIGHUP", When::kFirstPrompt, "at the first prompt", 1,
                                kLost, kLost, kLost},
                      SignalRow{SIGHUP, "SIGHUP", When::kSecondPrompt, "at the second prompt", 2,
                                kTyped, kLost, kLost},
                      SignalRow{SIGTERM, "SIGTERM", When::kTransfer, "during the transfer", 0,
                                kFirstFromBimodem, kSecondFromBimodem, kLost},
                      SignalRow{SIGTERM, "SIGTERM", When::kFirstPrompt, "at the first prompt", 1,
                                kFirstFromBimodem, kSecondFromBimodem, kLost},
                      SignalRow{SIGTERM, "SIGTERM", When::kSecondPrompt, "at the second prompt", 2,
                                kTyped, kSecondFromBimodem, kLost}));

TEST_F(UldSignal, ConsolePipeWithoutReaderDoesNotEndTheRun) {
  ProgramOptions options = Options();
  options.stdout_reader_gone = true;
  options.env["STANDIN_UPLOADS"] = "ONE.ZIP=1024=" + kFirstFromBimodem;
  Start(options, {});
  SessionRun run = session.Finish();
  EXPECT_EQ(run.door.exit_code, 0) << "signal " << run.door.end_signal;
  EXPECT_EQ(FileOrNone(tree.Host("UP/ONE.ZIP")), std::string(1024, 'O'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/FILES.BBS")), "ONE.ZIP      " + kFirstFromBimodem + "\r\n");
  EXPECT_EQ(FileOrNone(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(1, 1));
  EXPECT_FALSE(HostExists(tree.Host(kTempDir)));
}

TEST_F(UldSignal, TransferProgramDoesNotOutliveADoorKilledOutright) {
  ProgramOptions options = Options();
  HoldTransfer(options);
  Start(options, {});
  const bool reached = SignalAtMark(SIGKILL);
  const bool standin_gone = reached && WaitFor([this] { return ProcessGone(StandinPid()); }, 10);
  SessionRun run = session.Finish();
  ASSERT_TRUE(reached) << "the transfer never began\n" << run.door.output;
  EXPECT_EQ(run.door.end_signal, SIGKILL);
  EXPECT_TRUE(standin_gone) << "the transfer program runs on without its door";
  EXPECT_EQ(StandinEndedBy(), "SIGTERM");
}

// A door killed outright at the second prompt leaves the last two uploads in its temporary
// directory; the next session in the same node directory takes them in as the first caller's.
TEST_F(UldSignal, UploadsOfADoorKilledAtAPromptAreTakenInByTheNextSession) {
  Start(Options(), {"--erase", "-a", kTyped, "--hold-at", "2", "--mark", mark});
  const bool reached = SignalAtMark(SIGKILL);
  SessionRun killed = session.Finish();
  ASSERT_TRUE(reached) << "the second prompt never came\n" << killed.door.output;
  ASSERT_EQ(killed.door.end_signal, SIGKILL);
  EXPECT_EQ(FileOrNone(tree.Host("UP/FILES.BBS")), "ONE.ZIP      " + kTyped + "\r\n");
  EXPECT_FALSE(HostExists(tree.Host("QUICKBBS/FILEDOOR.UPD"))) << "nothing credited yet";

  // The next caller, some minutes later, uploads nothing.
  ProgramOptions next = Options();
  next.faked_time = "1990-03-07 21:58:00";
  next.env["STANDIN_UPLOADS"] = std::nullopt;
  next.env["STANDIN_LATE_UPLOADS"] = std::nullopt;
  ScopedTempDir next_scratch;
  SessionRun run = testing_support::RunSession(program, {"1", "2400", "@FD$$$$$$.TMP"}, next,
                                               kBin + "/scripted_caller", {}, next_scratch.path());
  EXPECT_EQ(run.door.exit_code, 0) << run.door.output;
  EXPECT_EQ(FileOrNone(tree.Host("UP/FILES.BBS")), "ONE.ZIP      " + kTyped + "\r\n" +
                                                       "TWO.ZIP      " + kSecondFromBimodem +
                                                       "\r\n" + "XTRA.ZIP     " + kLost + "\r\n");
  EXPECT_EQ(FileOrNone(tree.Host("UP/TWO.ZIP")), std::string(2048, 'T'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/XTRA.ZIP")), std::string(3072, 'X'));
  // All three uploads, credited once each, to the caller who sent them.
  EXPECT_EQ(FileOrNone(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(3, 6));
  const std::string log = FileOrNone(tree.Host("BBS/ULD.LOG"));
  EXPECT_TRUE(Has(log,
                  "21:58  ULD recovered XTRA.ZIP of Joe Caller from the interrupted run in "
                  "C:\\BBS\\1467ADA5\r\n"))
      << log;
  EXPECT_FALSE(HostExists(tree.Host(kTempDir)));
  EXPECT_FALSE(Has(run.received, "Filename : ")) << "the next caller is not asked about them";
}

// A caller who never reads: from a chosen moment on, the line towards it is full and nothing the
// door sends leaves any more. SIGTERM still ends the run within the stop's bound (the transfer
// program's grace on top while one runs), with every upload placed as a stopped run places it.
enum class Stalled { kDuringTransfer, kAtFirstQuestion };

struct StalledRow {
  const char* what;
  Stalled when;
  int seconds;  // from the signal to the door's end, at most
};

void PrintTo(const StalledRow& row, std::ostream* os) {
  *os << row.what;
}

class UldSignalStalled : public UldSignal, public ::testing::WithParamInterface<StalledRow> {};

TEST_P(UldSignalStalled, StopEndsTheRunWithinItsBound) {
  const StalledRow& row = GetParam();
  testing_support::SocketPairLine line;
  ProgramOptions options = Options();
  options.env["ULD_FOSSIL_0"] = line.endpoint();
  options.inherited_fds = std::vector<int>{line.door_descriptor()};
  HoldTransfer(options);
  options.env["STANDIN_HOLD"] = row.when == Stalled::kDuringTransfer ? "30" : "0";
  options.env["STANDIN_LATE_UPLOADS"] = std::nullopt;
  testing_support::RunningProgram door =
      testing_support::StartProgram(program, {"1", "2400", "@FD$$$$$$.TMP"}, options);
  bool reached = WaitFor([this] { return HostExists(mark); }, 30);
  line.FillTowardsCaller();
  if (reached && row.when == Stalled::kAtFirstQuestion) {
    // Past the transfer: the question is never sent, its answer never comes.
    reached = WaitFor([this] { return ProcessGone(StandinPid()); }, 10);
    platform::Delay(1500);
  }
  const auto signalled = std::chrono::steady_clock::now();
  SignalProcess(door.pid, reached ? SIGTERM : SIGKILL);
  testing_support::ProgramRun run = testing_support::FinishProgram(door);
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(reached) << "the moment never came\n" << run.output;

  EXPECT_LE(took, std::chrono::seconds(row.seconds)) << run.output;
  EXPECT_EQ(run.exit_code, 0) << "signal " << run.end_signal << "\n" << run.output;
  EXPECT_TRUE(Has(FileOrNone(tree.Host("BBS/ULD.LOG")), "Run stopped by signal SIGTERM"));
  EXPECT_FALSE(HostExists(tree.Host(kTempDir)));
  if (row.when == Stalled::kDuringTransfer) {
    EXPECT_EQ(StandinEndedBy(), "SIGTERM");
  }
  EXPECT_EQ(FileOrNone(tree.Host("UP/ONE.ZIP")), std::string(1024, 'O'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/TWO.ZIP")), std::string(2048, 'T'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/XTRA.ZIP")), std::string(3072, 'X'));
  EXPECT_EQ(FileOrNone(tree.Host("UP/FILES.BBS")), "ONE.ZIP      " + kFirstFromBimodem + "\r\n" +
                                                       "TWO.ZIP      " + kSecondFromBimodem +
                                                       "\r\n" + "XTRA.ZIP     " + kLost + "\r\n");
  EXPECT_EQ(FileOrNone(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(3, 6));
}

INSTANTIATE_TEST_SUITE_P(
    CallerNeverReads, UldSignalStalled,
    ::testing::Values(StalledRow{"during the transfer", Stalled::kDuringTransfer, 6 + 5},
                      StalledRow{"at the first question", Stalled::kAtFirstQuestion, 6}));

}  // namespace
