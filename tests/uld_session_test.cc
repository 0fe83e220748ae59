// Whole remote sessions: the built door in a small Remote Access tree, the Bimodem stand-in in
// Bimodem's place and the scripted caller on the other end of the line, the clock pinned. The
// files the run writes are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config_block.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/dsz_log.h"
#include "tests/support/endpoints.h"
#include "tests/support/run_program.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"
#include "tests/support/uld_session_fixture.h"

namespace {

using testing_support::Contents;
using testing_support::ExpectDszTokens;
using testing_support::Has;
using testing_support::HostExists;
using testing_support::kStamp;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ReadHostFile;
using testing_support::RunProgram;
using testing_support::ScopedTempDir;
using testing_support::Session;
using testing_support::SessionRun;
using testing_support::WriteHostFile;

const std::string kBin = testing_support::kBuiltPrograms;

// Colours as the door sends them to a caller with ANSI.
const std::string kCyan = "\x1b[0;40;36m";
// Every colour starts with 0, a reset, so plain cyan sent after bright yellow does not stay
// bright. The 1 is what turns cyan, 36, into light cyan.
const std::string kLightCyan = "\x1b[0;40;1;36m";
const std::string kYellow = "\x1b[0;40;1;33m";
const std::string kWhite = "\x1b[0;40;1;37m";

// What the stand-in logs for the tree's one requested file, A.ZIP of 3000 bytes, at 2400 bps.
const std::string kDszLine =
    "S   3000  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\A.ZIP -1\r\n";

// FileDoor's update record for Joe Caller, user 42.
std::string UpdateRecord(std::uint16_t count, std::uint16_t kb) {
  // The count comes first and the kilobytes second: one upload of 2048 bytes is expected as (1,
  // 2).
  return testing_support::UpdateRecordOf(count, kb);
}

// The prompt for a description, as the caller receives it, up to the input line.
std::string Prompt(const std::string& name, bool private_hint) {
  // The result stops right after the "> " and its colour, with no line end, so a test can append
  // the caller's echoed answer and match prompt and answer as one piece. Line ends towards the
  // caller are LF CR, not the CR LF of the files.
  return kCyan + "Filename : " + name + "\n\r" + kCyan + "Enter description of '" + kYellow + name +
         kCyan + "'" +
         (private_hint ? kWhite + " (Begin with '/' to make upload 'Private')" + kCyan + "\n\r"
                       : std::string("\n\r")) +
         kLightCyan + "> " + kCyan;
}

std::string Summary(int files) {
  // The leading blank lines and the colours around the number are part of the match. Tests that
  // expect no summary look for "transferred for" instead, which fits any count.
  return "\n\r\n\r" + kWhite + std::to_string(files) + kCyan + " file(s) transferred for " +
         kWhite + "UPLOAD." + kCyan + "\n\r";
}

// For files that a child process should have written: if it never ran, the comparison fails
// showing "(none)", which cannot be mistaken for an empty file.
std::string FileOrNone(const std::string& path) {
  return HostExists(path) ? ReadHostFile(path) : "(none)";
}

using UldSession = testing_support::UldSessionFixture;

TEST_F(UldSession, DupeArrivalIsStoredAsZi0AndEveryFileIsWritten) {
  tree.WriteFileDoorControl("UPLOADLOG C:\\QUICKBBS\\UPLOAD.LOG\r\n");
  // This file takes the name before the upload arrives, which is what makes the arrival a dupe.
  WriteHostFile(tree.Host("UP/FOO.ZIP"), "the older FOO.ZIP");
  // Each upload is written as name=size=description, and several are separated by semicolons. The
  // description is the one Bimodem delivers along with the file, and it may be empty.
  env["STANDIN_UPLOADS"] = "FOO.ZIP=2048=A fine archive of foo";
  SessionRun run = Run({});
  ExpectNormalEnd(run);

  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")), kDszLine);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FOO.ZIP")), "the older FOO.ZIP");
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FOO.ZI0")), Contents('F', 2048));
  // The description starts in column 14: the seven letters of FOO.ZI0 are followed by six blanks.
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")), "FOO.ZI0      A fine archive of foo\r\n");
  // The upload log names the upload as stored: FOO.ZIP is somebody else's older file.
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/UPLOAD.LOG")),
            std::string(kStamp) + " C:\\UP\\FOO.ZI0 - Joe Caller\r\n");
  // The activity log gives the name as it arrived, and the rename follows on a line of its own.
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/ULD.LOG")),
            std::string(kStamp) + "  Upload-B C:\\UP\\FOO.ZIP\r\n" + kStamp +
                "  ULD renamed file, already dupe in upload directory\r\n");
  // 2048 bytes are 2 kb.
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(1, 2));
  EXPECT_FALSE(HostExists(tree.Host("BBS/PFILES.BBS")));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));

  // The caller saw the stand-in's traffic, then the prompt with Bimodem's description offered,
  // then the summary.
  EXPECT_TRUE(Has(run.received, "BiModem stand-in: sending C:\\FILES\\A.ZIP\r\n"));
  // The caller is asked about FOO.ZIP, the name he sent, not the name it is stored under. He just
  // presses Enter, so the offered description stands.
  EXPECT_TRUE(Has(run.received, Prompt("FOO.ZIP", false) + "A fine archive of foo\n\r\n\r"));
  EXPECT_TRUE(Has(run.received, Summary(1)));
  EXPECT_TRUE(Has(run.door.output, "-- User 42 uploaded 2 kb, 1 files"));
}

// A transfer program that fails or dies is named in the activity log and on the local screen;
// what it delivered before it ended is taken in as ever.
TEST_F(UldSession, TransferProgramThatFailsOrDiesIsReported) {
  struct Row {
    const char* end;
    std::string reported;
  };
  const std::vector<Row> rows = {
      {"exit:3", "Transfer program C:\\PROTOCOL\\BIMODEM.COM ended with exit code 3"},
      {"signal:9", "Transfer program C:\\PROTOCOL\\BIMODEM.COM was ended by signal SIGKILL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.end);
    // Each row has to start clean. A FOO.ZIP left by the first row would turn the second arrival
    // into a dupe stored as FOO.ZI0, and an old log would push the report away from the start.
    std::filesystem::remove(tree.Host("BBS/ULD.LOG"));
    std::filesystem::remove(tree.Host("UP/FILES.BBS"));
    std::filesystem::remove(tree.Host("UP/FOO.ZIP"));
    env["STANDIN_UPLOADS"] = "FOO.ZIP=1500=A fine archive of foo";
    env["STANDIN_END"] = row.end;
    SessionRun run = Run({});
    ExpectNormalEnd(run);
    // Position 0 means that the report is the very first line, ahead of anything logged about the
    // uploads.
    EXPECT_EQ(ReadHostFile(tree.Host("BBS/ULD.LOG")).find("07-Mar-90 21:45  " + row.reported), 0u)
        << ReadHostFile(tree.Host("BBS/ULD.LOG"));
    EXPECT_TRUE(Has(run.door.output, row.reported));
    EXPECT_EQ(ReadHostFile(tree.Host("UP/FOO.ZIP")).size(), 1500u);
    EXPECT_TRUE(HostExists(tree.Host("UP/FILES.BBS")));
  }
}

// A caller who never answers the description prompt does not hold the node: after
// ULD_IDLE_SECONDS the prompt counts as carrier lost, the upload is taken in with the
// carrier-lost text, and the run ends normally.
TEST_F(UldSession, SilentCallerAtThePromptIsTakenAsCarrierLostAfterTheIdleTime) {
  // Neither upload brings a description. FOO.ZIP is sent first, but BAR.ZIP is asked about first
  // because the door goes by name.
  env["STANDIN_UPLOADS"] = "FOO.ZIP=1500=;BAR.ZIP=700=";
  env["ULD_IDLE_SECONDS"] = "2";
  // The caller falls silent at the first prompt while the line stays open, so the idle time is the
  // only thing that can end the wait.
  SessionRun run = Run({"--hold-at", "1"});
  ExpectNormalEnd(run);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")),
            "BAR.ZIP      Not available, due to carrier lost\r\n"
            "FOO.ZIP      Not available, due to carrier lost\r\n");
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FOO.ZIP")).size(), 1500u);
  const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
  EXPECT_NE(log.find("ULD: caller idle, taken as carrier lost\r\n"), std::string::npos) << log;
  std::size_t prompts = 0;
  // Counts the prompts by their opening words. The second upload must get its text without a
  // prompt, or each further file would cost another full idle wait.
  for (std::size_t at = run.received.find("Filename : "); at != std::string::npos;
       at = run.received.find("Filename : ", at + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 1u) << "the second upload is not asked for";
}

TEST_F(UldSession, UnwantedArrivalIsDeletedWithItsTwoNotices) {
  tree.WriteFileDoorControl("UNWANTED JUNK.EXE\r\n");
  env["STANDIN_UPLOADS"] = "JUNK.EXE=700=Something nobody wants";
  SessionRun run = Run({});
  ExpectNormalEnd(run);

  // The file name is expected just as sent, and both notices have to come as one unbroken piece.
  EXPECT_TRUE(Has(run.received, "\n\r" + kYellow +
                                    "Sysop implemented JUNK.EXE as an unwanted file !\n\r"
                                    "File is deleted\n\r"));
  EXPECT_FALSE(Has(run.received, "Filename : ")) << "no description is asked";
  EXPECT_FALSE(Has(run.received, "transferred for")) << "no summary";
  EXPECT_FALSE(HostExists(tree.Host("UP/JUNK.EXE")));
  EXPECT_FALSE(HostExists(tree.Host("UP/FILES.BBS")));
  // A deleted file earns the caller nothing, so no update record is written.
  EXPECT_FALSE(HostExists(tree.Host("QUICKBBS/FILEDOOR.UPD")));
  // The whole log is this one line: the upload is not also logged as received.
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  ULD deleted unwanted file JUNK.EXE\r\n");
  // The download half of the session is logged as usual, whatever became of the upload.
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")), kDszLine);
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

TEST_F(UldSession, NonArchiveGetsTheNoteHalfTheCreditAndTheWholeSizeInTheSummary) {
  // TXT is not among the archive extensions named here, which is what brings up the note.
  tree.WriteFileDoorControl("ARCHIVEEXTENSION ZIP\r\nNOARCHIVECREDIT 50\r\n");
  env["STANDIN_UPLOADS"] = "DATA.TXT=153600=Plain text, not packed";
  SessionRun run = Run({});
  ExpectNormalEnd(run);

  // Note and prompt are matched as one string, so the note has to come directly before the
  // question about the same file.
  EXPECT_TRUE(Has(run.received, kYellow + "Note! " + kCyan +
                                    "The file 'DATA.TXT' isn't archived - Only 50% uploadcredit "
                                    "given...\n\r\n\r" +
                                    Prompt("DATA.TXT", false)));
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(1, 50));
  // The local summary counts the size in full: 153600 / 1024 = 150 kb.
  EXPECT_TRUE(Has(run.door.output, "-- User 42 uploaded 150 kb, 1 files"));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/DATA.TXT")), Contents('D', 153600));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")), "DATA.TXT     Plain text, not packed\r\n");
}

TEST_F(UldSession, SlashDescriptionGoesToPrivateListWithoutTheSlash) {
  // This keyword is what makes the prompt offer the '/' hint.
  tree.WriteFileDoorControl("PRIVATEUPLOADS\r\n");
  env["STANDIN_UPLOADS"] = "PUBLIC.ZIP=1024=For everybody to see;SECRET.ZIP=1024=";
  // PUBLIC.ZIP comes first (the door walks the directory in name order): Enter takes Bimodem's
  // description; SECRET.ZIP is described by the caller.
  SessionRun run = Run({"-a", "", "-a", "/For the sysop only"});
  ExpectNormalEnd(run);

  // The slash is still there in the echo on the caller's screen; it is dropped only on the way
  // into the list.
  EXPECT_TRUE(Has(run.received, Prompt("SECRET.ZIP", true) + "/For the sysop only\n\r\n\r"));
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/PFILES.BBS")), "SECRET.ZIP   For the sysop only\r\n");
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")), "PUBLIC.ZIP   For everybody to see\r\n");
  EXPECT_EQ(ReadHostFile(tree.Host("UP/SECRET.ZIP")), Contents('S', 1024));
  // The private upload counts like the public one: two files of 1 kb each.
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(2, 2));
}

TEST_F(UldSession, FortyFiveUploadsGiveRecordsOfTwentyTwentyAndFive) {
  std::string uploads;
  std::vector<std::string> expected_lines;
  for (int i = 1; i <= 45; ++i) {
    char name[16];
    // The zero-padded number keeps every name at seven characters, F01.ZIP to F45.ZIP.
    std::snprintf(name, sizeof name, "F%02d.ZIP", i);
    uploads += std::string(name) + "=2048=Upload number " + std::to_string(i) + ";";
    // Names are filled up to 13 columns, so six blanks follow each of these.
    expected_lines.push_back(std::string(name) + std::string(13 - std::strlen(name), ' ') +
                             "Upload number " + std::to_string(i) + "\r\n");
  }
  env["STANDIN_UPLOADS"] = uploads;
  SessionRun run = Run({});
  ExpectNormalEnd(run);

  // A record takes at most 20 uploads, so 45 become 20 + 20 + 5. At 2 kb each that is 40, 40 and
  // 10 kb, together the 90 kb shown on the local screen.
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")),
            UpdateRecord(20, 40) + UpdateRecord(20, 40) + UpdateRecord(5, 10));
  std::string list = ReadHostFile(tree.Host("UP/FILES.BBS"));
  for (const auto& line : expected_lines) EXPECT_TRUE(Has(list, line)) << line;
  // Finding every expected line does not rule out extra ones; the count of line ends does.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 45);
  EXPECT_TRUE(Has(run.received, Summary(45)));
  EXPECT_TRUE(Has(run.door.output, "-- User 42 uploaded 90 kb, 45 files"));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

TEST_F(UldSession, CarrierLostAtAPromptAnswersThisAndEveryLaterUpload) {
  const std::string lost = "Not available, due to carrier lost";
  struct Row {
    const char* drop_at;
    const char* one_zip;  // what ONE.ZIP (asked first) gets
  };
  // Each row costs the door's five-second wait for its output to drain on a line that is gone.
  const Row rows[] = {
      {"2", "The first one, described"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("carrier dropped at prompt ") + row.drop_at);
    // What an earlier row stored would make the same names dupes, and its list and update record
    // would add to the ones compared here.
    std::remove(tree.Host("UP/FILES.BBS").c_str());
    std::remove(tree.Host("UP/ONE.ZIP").c_str());
    std::remove(tree.Host("UP/TWO.ZIP").c_str());
    std::remove(tree.Host("UP/XTRA.ZIP").c_str());
    std::remove(tree.Host("QUICKBBS/FILEDOOR.UPD").c_str());
    env["STANDIN_UPLOADS"] =
        "ONE.ZIP=1024=The first one, described;TWO.ZIP=1024=The second one;"
        "XTRA.ZIP=1024=The third one";
    // With the drop at prompt 2, ONE.ZIP is already described, TWO.ZIP is the one being asked
    // about and XTRA.ZIP is never asked.
    SessionRun run = Run({"--drop-at", row.drop_at});
    EXPECT_EQ(run.door.exit_code, 0) << run.door.output;

    EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")),
              "ONE.ZIP      " + std::string(row.one_zip) + "\r\n" + "TWO.ZIP      " + lost +
                  "\r\n" + "XTRA.ZIP     " + lost + "\r\n");
    EXPECT_EQ(ReadHostFile(tree.Host("UP/XTRA.ZIP")), Contents('X', 1024));
    // Losing the carrier costs no credit: all three files of 1 kb are counted.
    EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecord(3, 3));
    EXPECT_FALSE(Has(run.received, "transferred for")) << "the summary went nowhere";
    EXPECT_TRUE(Has(run.door.output, "-- User 42 uploaded 3 kb, 3 files"));
    EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
  }
}

TEST_F(UldSession, StandinReceivesItsWordsAsArgumentsInTheTemporaryDirectory) {
  env["STANDIN_RECORD"] = scratch / "standin.args";
  SessionRun run = Run({});
  ExpectNormalEnd(run);
  // One word per line shows that the command line was split at the blanks before the start and not
  // handed over as a single argument.
  EXPECT_EQ(ReadHostFile(scratch / "standin.args"),
            "/\x10\nBIMODEM.DES\n/B\n2400\n/L\n1\n/T\n45\n/S\n1024000\ncwd=" + c.path() +
                "/BBS/1467ADA5\n");
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")), kDszLine);
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

TEST_F(UldSession, LocalModeWithoutShellShowsTheNoticeAndStartsNoChild) {
  testing_support::Caller local;
  // A baud rate of 0 in the drop files is how the door learns that the caller sits at the local
  // keyboard.
  local.baud = 0;
  tree.WriteDropFiles(local);
  block.SetLocalShell(false);
  env["STANDIN_RECORD"] = scratch / "standin.args";
  SessionRun run = Run({});
  ExpectNormalEnd(run);
  EXPECT_FALSE(HostExists(scratch / "standin.args")) << "Bimodem is never started locally";
  EXPECT_EQ(run.received, "") << "nothing goes to the port in local mode";
  EXPECT_FALSE(HostExists(tree.Host("BBS/DSZ.LOG")));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

TEST_F(UldSession, LocalModeWithShellStartsItInTheTemporaryDirectory) {
  testing_support::Caller local;
  local.baud = 0;
  tree.WriteDropFiles(local);
  block.SetLocalShell(true);
  // The / joins directory and file name before the + signs apply, so the quotes enclose the
  // finished path. The script's only job is to leave behind the directory it was started in.
  WriteHostFile(tree.Host("SHELL.SH"), "#!/bin/sh\npwd > '" + scratch / "shell.cwd" + "'\n");
  testing_support::SetHostMode(tree.Host("SHELL.SH"), 0755);
  // Given as a DOS path, which the door has to translate to the script in the tree that stands for
  // C:.
  env["COMSPEC"] = "C:\\SHELL.SH";
  env["STANDIN_RECORD"] = scratch / "standin.args";
  SessionRun run = Run({});
  ExpectNormalEnd(run);
  // The shell runs inside the temporary directory, which is removed once it has ended.
  EXPECT_EQ(FileOrNone(scratch / "shell.cwd"), c.path() + "/BBS/1467ADA5\n");
  EXPECT_FALSE(HostExists(scratch / "standin.args"));
  EXPECT_EQ(run.received, "");
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

TEST_F(UldSession, BigDownloadAtAFastRateGivesLinesEveryParserSplitsRight) {
  // 12,345,678 bytes are more than the size's six columns hold, 115200 more than the rate's five.
  WriteHostFile(tree.Host("FILES/BIG.ZIP"), Contents('g', 12345678));
  // The small file comes second to show that a line following an overlong one is back in its usual
  // columns.
  tree.WriteRequestList({"C:\\FILES\\BIG.ZIP", "C:\\FILES\\B.ARJ"});
  struct Row {
    const char* rate;
    std::uint32_t bps;
    const char* dsz_log;
  };
  // Numbers wider than their column push the rest of the line to the right instead of being cut:
  // 12345678 takes eight places where six are set aside. A blank still separates the fields, which
  // is what the parsers split on.
  const Row rows[] = {
      // The stand-in reports a tenth of the rate as cps: five digits at 115200.
      {"115200", 115200,
       "S 12345678 115200 bps 11520 cps   0 errors     0 4096 C:\\FILES\\BIG.ZIP -1\r\n"
       "S   5000 115200 bps 11520 cps   0 errors     0 4096 C:\\FILES\\B.ARJ -1\r\n"},
      // B.ARJ's line is the one the door has always written at 2400.
      {"2400", 2400,
       "S 12345678  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\BIG.ZIP -1\r\n"
       "S   5000  2400 bps  240 cps   0 errors     0 4096 C:\\FILES\\B.ARJ -1\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    SessionRun run = Run({}, row.rate);
    ExpectNormalEnd(run);
    const std::string log = ReadHostFile(tree.Host("BBS/DSZ.LOG"));
    EXPECT_EQ(log, row.dsz_log);
    // Adding 2 steps over the CR LF, so each part holds exactly one log line.
    const std::size_t second = log.find("\r\n") + 2;
    ExpectDszTokens(log.substr(0, second), 12345678, row.bps, "C:\\FILES\\BIG.ZIP");
    ExpectDszTokens(log.substr(second), 5000, row.bps, "C:\\FILES\\B.ARJ");
  }
}

TEST_F(UldSession, PtyPortKeepsARateFossilHasNoCodeFor) {
  // The door is started directly further down, without the fixture's Run, so the program has to be
  // put in place here.
  Install();
  struct Row {
    const char* rate;
    long line_after;
  };
  // The BBS runs the port locked at 115200. FOSSIL codes reach up to 38400; the door leaves a
  // faster line as it is.
  const Row rows[] = {
      {"38400", 38400},
      {"115200", 115200},
      {"57600", 115200},
      {"2400", 2400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    // A new line for each row, so that a rate set in one row cannot carry over into the next.
    testing_support::PtyLine line;
    line.SetSlaveSpeed(115200);
    ProgramOptions options = Options("BBS");
    options.env["ULD_FOSSIL_0"] = line.slave_path();
    ProgramRun run = RunProgram(program, {"1", row.rate, "@FD$$$$$$.TMP"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(line.SlaveSpeed(), row.line_after);
    EXPECT_TRUE(Has(line.Received(), " FileDoor <tm> to BiModem <tm> Interface "))
        << "the banner came over the pty";
    // The transfer log has the rate from the switch, not the one the line runs at: in the 57600
    // row the line stays at 115200 but the log says 57600.
    ExpectDszTokens(ReadHostFile(tree.Host("BBS/DSZ.LOG")), 3000,
                    static_cast<std::uint32_t>(std::stoul(row.rate)), "C:\\FILES\\A.ZIP");
  }
}

TEST_F(UldSession, HostPathsInDszLogAndShellAreUsedAsTheyAre) {
  // Both lie outside drive C:, where the host's own values usually point.
  env["DSZLOG"] = scratch / "dsz.log";
  SessionRun remote = Run({});
  ExpectNormalEnd(remote);
  EXPECT_EQ(FileOrNone(scratch / "dsz.log"), kDszLine);
  // A second log in the usual place would mean that the host path was only partly honoured.
  EXPECT_FALSE(HostExists(tree.Host("BBS/DSZ.LOG")));

  testing_support::Caller local;
  local.baud = 0;
  tree.WriteDropFiles(local);
  block.SetLocalShell(true);
  // Appends, because the shell is started twice and both starts have to leave their line.
  WriteHostFile(scratch / "sh", "#!/bin/sh\npwd >> '" + scratch / "shell.cwd" + "'\n");
  testing_support::SetHostMode(scratch / "sh", 0755);
  // COMSPEC has to be absent for the door to turn to SHELL.
  env["COMSPEC"] = std::nullopt;
  env["SHELL"] = scratch / "sh";
  // The shell has to start in the same directory with and without a swap path, hence two equal
  // lines below.
  for (const char* swap : {"", "C:\\"}) {
    SCOPED_TRACE(*swap ? "swapped out" : "plain start");
    block.SetSwapPath(swap);
    ExpectNormalEnd(Run({}));
  }
  EXPECT_EQ(FileOrNone(scratch / "shell.cwd"),
            c.path() + "/BBS/1467ADA5\n" + c.path() + "/BBS/1467ADA5\n");
}

TEST_F(UldSession, TwoNodesAtTheSameMomentShareTheListAndTheUpdateFile) {
  AddNode("NODE2");
  Install();
  // The node's letter starts every name, so the two sets never collide in the shared upload
  // directory and no file is renamed as a dupe.
  auto uploads = [](char node) {
    std::string list;
    for (int i = 1; i <= 25; ++i) {
      list += std::string(1, node) + std::to_string(i) + ".ZIP=1024=From node " + node + ", file " +
              std::to_string(i) + ";";
    }
    return list;
  };
  ScopedTempDir scratch2;
  ProgramOptions first = Options("BBS");
  first.env["STANDIN_UPLOADS"] = uploads('A');
  ProgramOptions second = Options("NODE2");
  second.env["STANDIN_UPLOADS"] = uploads('B');
  Session one;
  Session two;
  const std::vector<std::string> args = {"1", "2400", "@FD$$$$$$.TMP"};
  // Both sessions are started before either is waited for; finishing the first one here would put
  // them in sequence and test no sharing at all.
  one.Start(program, args, first, kBin + "/scripted_caller", {}, scratch.path());
  two.Start(program, args, second, kBin + "/scripted_caller", {}, scratch2.path());
  SessionRun run_one = one.Finish();
  SessionRun run_two = two.Finish();
  ExpectNormalEnd(run_one);
  ExpectNormalEnd(run_two);

  const std::string list = ReadHostFile(tree.Host("UP/FILES.BBS"));
  // 25 lines from each node. A line overwritten by the other node would lower the count or break
  // one of the lines looked for below.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 50);
  for (char node : {'A', 'B'}) {
    for (int i = 1; i <= 25; ++i) {
      std::string name = std::string(1, node) + std::to_string(i) + ".ZIP";
      // These numbers are not padded, so the blanks vary: A1.ZIP gets seven and A25.ZIP six.
      std::string line = name + std::string(13 - name.size(), ' ') + "From node " + node +
                         ", file " + std::to_string(i) + "\r\n";
      EXPECT_TRUE(Has(list, line)) << line;
    }
  }
  // Each node wrote a record of 20 and one of 5; in whatever order, all four are whole.
  const std::string upd = ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD"));
  // 325 bytes is the length of one record. The size is asserted first because the cutting below
  // relies on whole records: 4 * 325 = 1300.
  ASSERT_EQ(upd.size(), 4u * 325u);
  std::vector<std::string> records;
  for (std::size_t at = 0; at < upd.size(); at += 325) records.push_back(upd.substr(at, 325));
  // Either node may have written first, so both sides are sorted before they are compared.
  std::sort(records.begin(), records.end());
  std::vector<std::string> expected = {UpdateRecord(20, 20), UpdateRecord(20, 20),
                                       UpdateRecord(5, 5), UpdateRecord(5, 5)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected);
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/DSZ.LOG")), kDszLine);
  EXPECT_EQ(ReadHostFile(tree.Host("NODE2/DSZ.LOG")), kDszLine);
  // With the clock pinned both nodes arrive at the same directory name; they stay apart because
  // each creates it below its own starting directory.
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
  EXPECT_FALSE(HostExists(tree.Host("NODE2/1467ADA5")));
}

}  // namespace
