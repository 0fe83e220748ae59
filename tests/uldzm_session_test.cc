// Whole sessions with uldzm as the door's transfer program and real lrzsz at the caller's end of
// a socket pair: the caller runs rz for the downloads, then sz for the uploads, then answers the
// door's description prompts. What arrives is compared byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs_tree.h"
#include "tests/support/dsz_log.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"
#include "tests/support/uld_session_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Has;
using testing_support::HostExists;
using testing_support::ProgramOptions;
using testing_support::ReadHostFile;
using testing_support::SessionRun;
using testing_support::WriteHostFile;

// Bytes of every value, the ones ZMODEM must escape among them.
std::string Binary(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xFF);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A rate at which the minutes left never stop a download of a few megabytes.
const std::string kFastRate = "38400";

// The description of an upload whose caller was not there to give one.
const std::string kLost = "Not available, due to carrier lost";

// Cancels a ZMODEM transfer from the caller's side: five and more CANs, then backspaces.
const std::string kCancel = "printf '\\030\\030\\030\\030\\030\\030\\030\\030\\010\\010\\010\\010'";

class UldzmSession : public testing_support::UldSessionFixture {
 protected:
  UldzmSession() {
    const std::string installed = tree.Host("PROTOCOL/ULDZM");
    WriteHostFile(installed, ReadHostFile(testing_support::kBuiltPrograms + "/uldzm"));
    testing_support::SetHostMode(installed, 0755);
    block.SetBimodemProgram("C:\\PROTOCOL\\ULDZM");
    fs::create_directories(down);
    fs::create_directories(up);
  }

  // The caller's command that receives the downloads into `down`.
  std::string Receive() const { return "cd '" + down + "' && rz -b -q"; }
  // The caller's command that sends `files` (relative to `up`).
  std::string Send(const std::string& files) const {
    return "cd '" + up + "' && sz -b -q " + files;
  }

  // Runs the caller's `command` until `bytes` have passed, then gives up ("cancel", "hold" or
  // "drop").
  static std::string Cut(int bytes, const std::string& how, const std::string& command) {
    return "'" + testing_support::kBuiltPrograms + "/line_cut' " + std::to_string(bytes) + " " +
           how + " \"" + command + "\"";
  }

  std::string down = scratch / "caller/down";
  std::string up = scratch / "caller/deep/er/up";
};

TEST_F(UldzmSession, TwoDownloadsAndTwoUploadsGoThroughWhole) {
  tree.WriteFileDoorControl("UPLOADLOG C:\\QUICKBBS\\UPLOAD.LOG\r\n");
  const std::string a = Binary(40000, 1), b = Binary(25000, 2);
  WriteHostFile(tree.Host("FILES/A.ZIP"), a);
  WriteHostFile(tree.Host("FILES/B.ARJ"), b);
  tree.WriteRequestList({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ARJ"});
  const std::string game = Binary(30000, 3), readme = Binary(5000, 4);
  WriteHostFile(up + "/NEWGAME.ZIP", game);
  WriteHostFile(up + "/readme.txt", readme);

  SessionRun run = Run({"--run", Receive(), "--run", Send("NEWGAME.ZIP readme.txt"), "--answer",
                        "A brand new game for the area", "--answer", "Read me first, please"});
  ExpectNormalEnd(run);

  EXPECT_EQ(ReadHostFile(down + "/A.ZIP"), a);
  EXPECT_EQ(ReadHostFile(down + "/B.ARJ"), b);
  const std::vector<std::string> dsz = Lines(ReadHostFile(tree.Host("BBS/DSZ.LOG")));
  ASSERT_EQ(dsz.size(), 2u) << ReadHostFile(tree.Host("BBS/DSZ.LOG"));
  testing_support::ExpectDszTokens(dsz[0], 40000, 2400, "C:\\FILES\\A.ZIP");
  testing_support::ExpectDszTokens(dsz[1], 25000, 2400, "C:\\FILES\\B.ARJ");

  EXPECT_EQ(ReadHostFile(tree.Host("UP/NEWGAME.ZIP")), game);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/README.TXT")), readme);
  const std::string listed = ReadHostFile(tree.Host("UP/FILES.BBS"));
  EXPECT_TRUE(Has(listed, "NEWGAME.ZIP  A brand new game for the area\r\n")) << listed;
  EXPECT_TRUE(Has(listed, "README.TXT   Read me first, please\r\n")) << listed;
  EXPECT_TRUE(Has(ReadHostFile(tree.Host("QUICKBBS/UPLOAD.LOG")), "C:\\UP\\NEWGAME.ZIP"));
  const std::string update = ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD"));
  ASSERT_EQ(update.size(), 325u);
  EXPECT_EQ(static_cast<unsigned char>(update[299]), 2) << "two uploads credited";
  EXPECT_TRUE(Has(run.door.output, "-- User 42 uploaded")) << run.door.output;
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5"))) << "the run's directory is gone";
}

// Without lrzsz, uldzm says so at once (on standard error) and ends with exit code 2; the door
// names the failure in the activity log and on the local screen, and the run ends normally.
TEST_F(UldzmSession, WithoutLrzszTheActivityLogNamesTheTransferProgramsFailure) {
  env["ULDZM_RZ"] = "/nonexistent/rz";
  SessionRun run = Run({});
  ExpectNormalEnd(run);
  const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
  EXPECT_TRUE(Has(log,
                  "Transfer program C:\\PROTOCOL\\ULDZM ended with exit code 2: uldzm: "
                  "/nonexistent/rz cannot be run (install lrzsz, or set ULDZM_RZ to its "
                  "path)\r\n"))
      << log;
  EXPECT_TRUE(Has(run.door.output, "Transfer program C:\\PROTOCOL\\ULDZM ended with exit code 2"))
      << "on the local screen too";
}

// The byte limit and the minutes left each stop the second download; the first goes.
TEST_F(UldzmSession, ADownloadPastEitherLimitIsNotSent) {
  struct Row {
    std::uint16_t kilobytes, minutes;
  };
  // 30000 + 20000 bytes; 40 kB is 40960 bytes; one minute at 240 cps is 14400 bytes, so there
  // the first file is one of 12000.
  for (const Row row : {Row{40, 45}, Row{1000, 1}}) {
    SCOPED_TRACE(testing::Message() << row.kilobytes << " kB, " << row.minutes << " minutes");
    const std::string first = Binary(row.minutes == 1 ? 12000 : 30000, 5),
                      second = Binary(20000, 6);
    WriteHostFile(tree.Host("FILES/A.ZIP"), first);
    WriteHostFile(tree.Host("FILES/B.ARJ"), second);
    tree.WriteRequestList({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ARJ"});
    testing_support::Caller caller;
    caller.kilobytes = row.kilobytes;
    caller.time_left = row.minutes;
    tree.WriteDropFiles(caller);
    fs::remove_all(down);
    fs::create_directories(down);

    SessionRun run = Run({"--run", Receive(), "--run", kCancel});
    ExpectNormalEnd(run);
    EXPECT_EQ(ReadHostFile(down + "/A.ZIP"), first);
    EXPECT_FALSE(HostExists(down + "/B.ARJ"));
    const std::vector<std::string> dsz = Lines(ReadHostFile(tree.Host("BBS/DSZ.LOG")));
    ASSERT_EQ(dsz.size(), 1u);
    testing_support::ExpectDszTokens(dsz[0], static_cast<std::uint32_t>(first.size()), 2400,
                                     "C:\\FILES\\A.ZIP");
  }
}

bool common_name(const std::string& name) {
  return name == "EVIL.TXT" || name == "evil.txt";
}

TEST_F(UldzmSession, AnUploadNamedWithAPathLandsInTheUploadDirectoryOnly) {
  const std::string evil = Binary(7000, 7);
  WriteHostFile(scratch / "caller/deep/EVIL.TXT", evil);
  SessionRun run = Run({"--run", Receive(), "--run", Send("-f ../../EVIL.TXT"), "--answer",
                        "Not so evil after all"});
  ExpectNormalEnd(run);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/EVIL.TXT")), evil);
  EXPECT_TRUE(Has(ReadHostFile(tree.Host("UP/FILES.BBS")), "EVIL.TXT     Not so evil after all"));
  // Nothing anywhere else: not on drive C: outside C:\UP, not beside drive C:.
  for (const auto& e : fs::recursive_directory_iterator(c.path())) {
    if (common_name(e.path().filename().string())) {
      EXPECT_EQ(e.path().string(), tree.Host("UP/EVIL.TXT"));
    }
  }
  EXPECT_FALSE(HostExists((fs::path(c.path()).parent_path() / "EVIL.TXT").string()));
}

// The caller gives up half-way through the second download and then half-way through an
// upload, each time with CANs: the DSZ log lists the first download only, and the partial upload
// never reaches the upload directory; the door ends as after any transfer.
TEST_F(UldzmSession, CallerCancelsMidFileBothWays) {
  const std::string a = Binary(12000, 8), b = Binary(3000000, 9);
  WriteHostFile(tree.Host("FILES/A.ZIP"), a);
  WriteHostFile(tree.Host("FILES/B.ARJ"), b);
  tree.WriteRequestList({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ARJ"});
  testing_support::Caller caller;
  caller.kilobytes = 10000;
  tree.WriteDropFiles(caller);
  WriteHostFile(up + "/BIG.BIN", Binary(3000000, 10));

  SessionRun run = Run({"--run", Cut(1000000, "cancel", Receive()), "--run",
                        Cut(1000000, "cancel", Send("BIG.BIN"))},
                       kFastRate);
  ExpectNormalEnd(run);
  EXPECT_EQ(ReadHostFile(down + "/A.ZIP"), a);
  EXPECT_NE(ReadHostFile(down + "/B.ARJ"), b) << "the cut came before its end";
  const std::vector<std::string> dsz = Lines(ReadHostFile(tree.Host("BBS/DSZ.LOG")));
  ASSERT_EQ(dsz.size(), 1u) << ReadHostFile(tree.Host("BBS/DSZ.LOG"));
  testing_support::ExpectDszTokens(dsz[0], 12000, 38400, "C:\\FILES\\A.ZIP");
  for (const auto& e : fs::recursive_directory_iterator(c.path())) {
    EXPECT_NE(e.path().filename().string(), "BIG.BIN") << e.path();
  }
  EXPECT_FALSE(HostExists(tree.Host("UP/FILES.BBS")));
  EXPECT_FALSE(HostExists(tree.Host("QUICKBBS/FILEDOOR.UPD")));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5"))) << "the run's directory is gone";
}

// The caller drops carrier while the door sends: uldzm stops sz at once rather than after
// lrzsz's time-outs, tries no uploads, and the door ends its run as after any hang-up.
TEST_F(UldzmSession, CarrierLostMidDownloadEndsTheRunCleanly) {
  WriteHostFile(tree.Host("FILES/A.ZIP"), Binary(3000000, 11));
  tree.WriteRequestList({"C:\\FILES\\A.ZIP"});
  testing_support::Caller caller;
  caller.kilobytes = 10000;
  tree.WriteDropFiles(caller);
  const auto started = std::chrono::steady_clock::now();
  SessionRun run = Run({"--run", Cut(200000, "drop", Receive()), "--drop-after-run"}, kFastRate);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(run.door.exit_code, 0) << run.door.output;
  EXPECT_TRUE(ReadHostFile(tree.Host("BBS/DSZ.LOG")).empty()) << "nothing was downloaded";
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
  EXPECT_FALSE(HostExists(tree.Host("UP/FILES.BBS")));
}

// Before its transfer uldzm says on one plain line what comes and how to skip it; the caller's
// lrzsz passes over it, so the transfers above go through whole after it.
// A caller whose terminal never answers ZMODEM (it only reads, as a person with a plain terminal
// does) is given up after ULDZM_ANSWER_SECONDS: with downloads waiting (sz asks first) and
// without (rz asks first). Nothing is sent or taken in, and the door ends its run as after any
// failed transfer.
TEST_F(UldzmSession, ACallerWhoNeverAnswersZmodemIsGivenUp) {
  env["ULDZM_ANSWER_SECONDS"] = "2";
  for (const bool downloads : {true, false}) {
    SCOPED_TRACE(downloads ? "downloads waiting" : "no downloads");
    WriteHostFile(tree.Host("FILES/A.ZIP"), Binary(20000, 16));
    tree.WriteRequestList(downloads ? std::vector<std::string>{"C:\\FILES\\A.ZIP"}
                                    : std::vector<std::string>{});
    const auto started = std::chrono::steady_clock::now();
    SessionRun run = Run({});
    const auto took = std::chrono::steady_clock::now() - started;
    ExpectNormalEnd(run);
    EXPECT_LT(took, std::chrono::seconds(15)) << "lrzsz's own time-outs were not waited out";
    EXPECT_GE(took, std::chrono::seconds(2)) << "the caller had the time given";
    const std::string notice =
        "\r\nZMODEM transfer: start ZMODEM in your terminal; Ctrl-X five times skips it.\r\n";
    EXPECT_TRUE(Has(run.received, notice.substr(2))) << run.received;
    EXPECT_LT(run.received.find(notice.substr(2)), run.received.find("\x18"
                                                                     "B0"))
        << "the line comes before the first header";
    EXPECT_TRUE(ReadHostFile(tree.Host("BBS/DSZ.LOG")).empty());
    EXPECT_FALSE(HostExists(tree.Host("UP/FILES.BBS")));
    EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5"))) << "the run's directory is gone";
  }
}

// The door is stopped while an upload comes in: it passes SIGTERM on, and uldzm stops rz, keeps
// the partial file out, removes its staging directory and ends well inside the 5 s the door
// gives it, so that the door can remove the run's directory.
TEST_F(UldzmSession, AStopDuringAnUploadLeavesNoStagingBehind) {
  WriteHostFile(up + "/BIG.BIN", Binary(3000000, 12));
  Install();
  env["ULD_TEST_STOP_GRACE_MS"] = std::nullopt;  // the door's whole grace, as installed
  testing_support::Session session;
  session.Start(program, {"1", kFastRate, "@FD$$$$$$.TMP"}, Options("BBS"),
                testing_support::kBuiltPrograms + "/scripted_caller",
                {"--run", Receive(), "--run", Cut(500000, "hold", Send("BIG.BIN"))},
                scratch.path());
  const fs::path staging = tree.Host("BBS/1467ADA5/.ULDZM");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto partial_there = [&] {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(staging, error)) {
      if (e.file_size(error) > 0) return true;
    }
    return false;
  };
  while (!partial_there() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(partial_there()) << "rz is receiving in " << staging;
  const auto stopped = std::chrono::steady_clock::now();
  ::kill(session.door_pid(), SIGTERM);
  SessionRun run = session.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5))
      << "the door did not have to kill uldzm";
  EXPECT_FALSE(HostExists(staging.string()));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5"))) << "the run's directory is gone";
  for (const auto& e : fs::recursive_directory_iterator(c.path())) {
    EXPECT_NE(e.path().filename().string(), "BIG.BIN") << e.path();
  }
  EXPECT_FALSE(HostExists(tree.Host("UP/FILES.BBS")));
}

// The process ids of the running programs named `name` whose parent is `parent`.
std::vector<int> ChildrenNamed(int parent, const std::string& name) {
  std::vector<int> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(e.path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) {
      children.push_back(std::stoi(pid));
    }
  }
  return children;
}

// uldzm killed outright (SIGKILL, the out-of-memory killer) while rz receives: the caller sends
// two files and a big third one, and gives up half-way through the third without a word; once
// rz has made the third one's staged file, uldzm dies. Its staging directory holds the two
// whole uploads, under staging names only.
class UldzmKilled : public UldzmSession {
 protected:
  UldzmKilled() {
    WriteHostFile(up + "/ONE.ZIP", one);
    WriteHostFile(up + "/TWO.ARJ", two);
    WriteHostFile(up + "/BIG.BIN", Binary(3000000, 15));
  }

  // Starts the session and waits until rz has the third file in hand and the line is quiet.
  void StartAndWaitForTheThirdFile() {
    Install();
    session.Start(program, {"1", kFastRate, "@FD$$$$$$.TMP"}, Options("BBS"),
                  testing_support::kBuiltPrograms + "/scripted_caller",
                  {"--run", Receive(), "--run",
                   "LINE_CUT_MARK='" + cut + "' LINE_CUT_RELEASE='" + release + "' " +
                       Cut(600000, "hold", Send("ONE.ZIP TWO.ARJ BIG.BIN")),
                   "--drop-after-run"},
                  scratch.path());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string third = tree.Host("BBS/1467ADA5/.ULDZM/U0003");
    while (!(HostExists(cut) && HostExists(third)) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(HostExists(cut) && HostExists(third)) << "rz is receiving the third file";
  }

  // Kills uldzm, the door's child, outright.
  void KillUldzm() {
    const std::vector<int> uldzm = ChildrenNamed(session.door_pid(), "ULDZM");
    ASSERT_EQ(uldzm.size(), 1u);
    ::kill(uldzm[0], SIGKILL);
  }

  // The checks of two uploads taken in once, with `description` for each: placed, listed,
  // credited in one record, the partial one removed and said.
  void ExpectBothTakenInOnce(const std::string& description) {
    for (const char* file : {"UP/ONE.ZIP", "UP/TWO.ARJ", "UP/FILES.BBS", "QUICKBBS/FILEDOOR.UPD"}) {
      ASSERT_TRUE(HostExists(tree.Host(file))) << file << " is missing: the uploads were lost";
    }
    EXPECT_EQ(ReadHostFile(tree.Host("UP/ONE.ZIP")), one);
    EXPECT_EQ(ReadHostFile(tree.Host("UP/TWO.ARJ")), two);
    EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")),
              "ONE.ZIP      " + description + "\r\nTWO.ARJ      " + description + "\r\n");
    const std::string update = ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD"));
    ASSERT_EQ(update.size(), 325u) << "one record";
    EXPECT_EQ(static_cast<unsigned char>(update[299]), 2) << "two uploads credited";
    const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
    const std::string said = "ULD removed incomplete upload BIG.BIN (";
    const std::size_t removed = log.find(said);
    ASSERT_NE(removed, std::string::npos) << log;
    EXPECT_NE(log.find(" of 3000000 bytes)\r\n", removed), std::string::npos) << log;
    EXPECT_EQ(log.find("ULD removed", removed + said.size()), std::string::npos) << log;
    for (const auto& e : fs::recursive_directory_iterator(c.path())) {
      EXPECT_NE(e.path().filename().string(), "BIG.BIN") << e.path();
    }
    EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5"))) << "the run's directory is gone";
  }

  const std::string one = Binary(30000, 13), two = Binary(20000, 14);
  const std::string cut = scratch / "cut", release = scratch / "release";
  testing_support::Session session;
};

// The door's own run takes the two whole uploads in: the caller, gone, is not asked, but they
// are placed, listed and credited as any others, once.
TEST_F(UldzmKilled, TheDoorTakesInTheWholeUploadsOfItsOwnRun) {
  StartAndWaitForTheThirdFile();
  KillUldzm();
  WriteHostFile(release, "");  // the caller hangs up
  SessionRun run = session.Finish();
  EXPECT_EQ(run.door.exit_code, 0) << run.door.output;
  ExpectBothTakenInOnce(kLost);
}

// The door dies too, before it could look: the next run on the node finds the dead run and
// takes its uploads in as that caller's, once.
TEST_F(UldzmKilled, WithTheDoorKilledTooTheNextRunTakesThemIn) {
  StartAndWaitForTheThirdFile();
  ::kill(session.door_pid(), SIGSTOP);  // it never gets past its child's end
  KillUldzm();
  ::kill(session.door_pid(), SIGKILL);
  WriteHostFile(release, "");
  session.Finish();
  ASSERT_TRUE(HostExists(tree.Host("BBS/1467ADA5/.ULDZM/MANIFEST")));
  EXPECT_FALSE(HostExists(tree.Host("UP/ONE.ZIP")));

  // The next caller takes the download and cancels the uploads.
  ProgramOptions options = Options("BBS");
  options.faked_time = "1990-03-07 22:00:00";
  SessionRun next =
      testing_support::RunSession(program, {"1", kFastRate, "@FD$$$$$$.TMP"}, options,
                                  testing_support::kBuiltPrograms + "/scripted_caller",
                                  {"--run", Receive(), "--run", kCancel}, scratch.path());
  ExpectNormalEnd(next);
  ExpectBothTakenInOnce(kLost);
  const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
  for (const char* name : {"ONE.ZIP", "TWO.ARJ"}) {
    const std::string recovered =
        std::string("  ULD recovered ") + name +
        " of Joe Caller from the interrupted run in C:\\BBS\\1467ADA5\r\n";
    const std::size_t at = log.find(recovered);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(recovered, at + 1), std::string::npos) << "once";
  }
}

}  // namespace
