// The built door program, started as FileDoor starts it, in a scratch BBS tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config_block.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/endpoints.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ReadHostFile;
using testing_support::RunProgram;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

const std::string kUld = std::string(ULD_BINARY_DIR) + "/uld";
// The directory name is the pinned time packed as a DOS date and time. Year 10 after 1980, month 3
// and day 7 give 1467; 21:45 and 10 seconds, counted in twos as 5, give ADA5.
constexpr const char* kPinnedTime = "1990-03-07 21:45:10";  // directory 1467ADA5

// Every place where the marker occurs in `image`.
std::vector<std::size_t> MarkerPositions(const std::string& image) {
  const auto marker = common::ConfigMarker();
  // Built from iterators, so a zero byte inside the marker would not cut the needle short.
  const std::string needle(marker.begin(), marker.end());
  std::vector<std::size_t> found;
  // The search resumes one byte after each hit, so overlapping occurrences would be counted too.
  for (std::size_t at = image.find(needle); at != std::string::npos;
       at = image.find(needle, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// A BBS tree: drive C: is a scratch directory, the door starts in C:\BBS, and `uld` is a copy of
// the built program with `block` patched in at its marker.
class UldRun : public ::testing::Test {
 protected:
  void Install(const common::ConfigBlock& block) {
    std::string image = ReadHostFile(kUld);
    auto at = MarkerPositions(image);
    // A failed assertion leaves only Install, not the calling test, but it does keep at[0] from
    // being read when there is no marker.
    ASSERT_EQ(at.size(), 1u);
    const auto& bytes = block.bytes();
    // The block starts with the marker itself, so it is laid over the same number of bytes. The
    // image keeps its length and nothing behind the block moves.
    image.replace(at[0], bytes.size(), std::string(bytes.begin(), bytes.end()));
    WriteHostFile(program, image);
    testing_support::SetHostMode(program, 0755);
  }

  void SetUp() override {
    MakeHostDir(bbs);
    WriteHostFile(bbs + "/FD$$$$$$.TMP", "C:\\FILES\\A.ZIP\r\n");
  }

  // Builds the environment afresh for each start. An entry without a value removes the variable,
  // which is different from setting it to an empty one.
  ProgramRun Run(const std::vector<std::string>& args, bool pinned = true) {
    ProgramOptions options;
    options.cwd = bbs;
    options.env["ULD_DRIVE_C"] = c.path();
    options.env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
    // Drive mappings from the environment of whoever runs the tests must not reach the door, so
    // every letter but C is removed.
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (l != 'C') options.env[std::string("ULD_DRIVE_") + l] = std::nullopt;
    }
    if (pinned) options.faked_time = kPinnedTime;
    // The caller's line: never the host's own serial port.
    options.env["ULD_FOSSIL_0"] = port.slave_path();
    // Applied last, so that a test can replace or remove what was set above, as MissingDszLog does
    // with DSZLOG.
    for (const auto& [k, v] : extra_env) options.env[k] = v;
    options.inherited_fds = inherited;
    return RunProgram(program, args, options);
  }

  // The smallest change that gets the door past its "not installed" stop. With this type its
  // errors go to ULD.LOG in the starting directory.
  static common::ConfigBlock RemoteAccess() {
    common::ConfigBlock block = common::ConfigBlock::Factory();
    block.SetBbsType(2);
    return block;
  }

  // The two scratch directories must be declared before `bbs` and `program`, because members are
  // initialised in order of declaration and the paths are built from them.
  ScopedTempDir c;
  ScopedTempDir bin;
  std::string bbs = c / "BBS";
  std::string program = bin / "uld";
  std::map<std::string, std::optional<std::string>> extra_env;
  // The descriptors the BBS hands over besides 0, 1 and 2 (unset: all that are inheritable).
  std::optional<std::vector<int>> inherited;
  testing_support::PtyLine port;
};

// What the door shows when it takes the port back after the transfer, twice.
const std::string kClearTwice =
    std::string("\x1b[0m\x1b[37m\x1b[40m\x1b[2J") + "\x1b[0m\x1b[37m\x1b[40m\x1b[2J";

// Install depends on this: with a second copy of the marker it could not tell which block the door
// reads.
TEST(UldImage, HoldsTheMarkerOnceFollowedByTheFactoryBlock) {
  std::string image = ReadHostFile(kUld);
  auto at = MarkerPositions(image);
  ASSERT_EQ(at.size(), 1u);
  const auto factory = common::ConfigBlock::Factory().bytes();
  EXPECT_EQ(image.substr(at[0], factory.size()), std::string(factory.begin(), factory.end()));
}

// The switches are good and the copy is unpatched, so the factory block alone causes the refusal.
// Unlike the switch errors below, it leaves no log line.
TEST_F(UldRun, FactoryProgramRefusesToRun) {
  WriteHostFile(program, ReadHostFile(kUld));
  testing_support::SetHostMode(program, 0755);
  ProgramRun run = Run({"1", "2400", "@FD$$$$$$.TMP"});
  EXPECT_EQ(run.exit_code, 16);
  EXPECT_EQ(run.output, "\x1b[0;40;1;31mULD ERROR --> ULD not installed !!!!\x07\n\r\x1b[0;40;37m");
  EXPECT_FALSE(HostExists(bbs + "/1467ADA5"));
  EXPECT_FALSE(HostExists(bbs + "/ULD.LOG"));
}

TEST_F(UldRun, FailuresOfTheSwitchesAreLoggedAndCleanedUp) {
  Install(RemoteAccess());
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The accepted count is three words, so both two and four are tried. In the last row the missing
  // file is NONE.TMP, yet the message has the fixed name FD$$$$$$.TMP.
  const Case cases[] = {
      {{"1", "2400"}, "Invalid number of switches supplied"},
      {{"1", "2400", "@FD$$$$$$.TMP", "x"}, "Invalid number of switches supplied"},
      {{"1X", "2400", "@FD$$$$$$.TMP"}, "Invalid Com-port parameter"},
      {{"1", "24k", "@FD$$$$$$.TMP"}, "Invalid BaudRate parameter"},
      {{"1", "2400", "FD$$$$$$.TMP"}, "FD$$$$$$ parameter not ok"},
      {{"1", "2400", "@NONE.TMP"}, "FD$$$$$$.TMP not found"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.message);
    // The log is compared as a whole, so the line of the previous row has to be gone.
    std::remove((bbs + "/ULD.LOG").c_str());
    ProgramRun run = Run(row.args);
    EXPECT_EQ(run.exit_code, 16);
    EXPECT_EQ(run.output,
              std::string("\x1b[0;40;1;31mULD ERROR --> ") + row.message + "\x07\n\r\x1b[0;40;37m");
    EXPECT_EQ(ReadHostFile(bbs + "/ULD.LOG"),
              std::string("07-Mar-90 21:45  ULD ERROR --> ") + row.message + "\r\n");
    EXPECT_FALSE(HostExists(bbs + "/1467ADA5"));
  }
}

TEST_F(UldRun, MissingDszLog) {
  Install(RemoteAccess());
  // Removes the variable that Run would otherwise set; the switches are valid, so nothing else
  // stops the run.
  extra_env["DSZLOG"] = std::nullopt;
  ProgramRun run = Run({"1", "2400", "@FD$$$$$$.TMP"});
  EXPECT_EQ(run.exit_code, 16);
  EXPECT_EQ(ReadHostFile(bbs + "/ULD.LOG"),
            "07-Mar-90 21:45  ULD ERROR --> DSZLOG environment string not found\r\n");
}

TEST_F(UldRun, SecondStartInTheSameTwoSecondsTakesTheNextName) {
  testing_support::BbsTree tree(c.path());
  // The tree's own configuration is needed here, since this run gets as far as starting the
  // transfer program.
  Install(tree.Config());
  // A directory of this run's name is there already (another run's, or anything else): the run
  // takes the next two-second name and leaves that one as it is.
  MakeHostDir(bbs + "/1467ADA5");
  WriteHostFile(bbs + "/1467ADA5/BIMODEM.CFG", "first run's");
  ProgramRun run = Run({"1", "2400", "@FD$$$$$$.TMP"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Unable to create temporary directory"), std::string::npos);
  EXPECT_NE(run.output.find(" Spawning: 'C:\\PROTOCOL\\BIMODEM.COM "), std::string::npos);
  EXPECT_EQ(ReadHostFile(bbs + "/1467ADA5/BIMODEM.CFG"), "first run's");
  // The next name is the stamp plus one: ADA5 + 1 = ADA6, two seconds later.
  EXPECT_FALSE(HostExists(bbs + "/1467ADA6")) << "the run's own directory is removed";
}

TEST_F(UldRun, PatchedQuickBbsSettingsAreUsed) {
  common::ConfigBlock block = common::ConfigBlock::Factory();
  block.SetBbsType(1);
  block.SetQuickBbsPath("C:\\QBBS\\");
  MakeHostDir(c / "QBBS");
  Install(block);
  // One switch is too few, which makes the door log an error straight away. The line turning up in
  // SYSTEM.LOG under the patched path shows that both the type and the path were read from the
  // block.
  ProgramRun run = Run({"1"});
  EXPECT_EQ(run.exit_code, 16);
  EXPECT_EQ(ReadHostFile(c / "QBBS/SYSTEM.LOG"),
            "07-Mar-90 21:45  ULD ERROR --> Invalid number of switches supplied\r\n");
}

TEST_F(UldRun, WholeRunWithoutUploadsEndsNormally) {
  testing_support::BbsTree tree(c.path());
  Install(tree.Config());
  // The request list is named in lower case although the file on disk is in upper case: DOS names
  // match regardless of case.
  ProgramRun run = Run({"1", "2400", "@fd$$$$$$.tmp"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Switch 1 comes back as /L 1 and switch 2 as /B 2400.
  EXPECT_NE(run.output.find(" Spawning: 'C:\\PROTOCOL\\BIMODEM.COM /\x10 BIMODEM.DES /B 2400 /L 1 "
                            "/T 45 /S 1024000'"),
            std::string::npos);
  EXPECT_NE(run.output.find(kClearTwice), std::string::npos);
  EXPECT_EQ(port.SlaveSpeed(), 2400) << "the port was taken back at the rate of switch 2";
  // A line set to hang up on its last close would drop the caller when the door ends.
  EXPECT_FALSE(port.SlaveHangsUpOnClose());
  EXPECT_FALSE(HostExists(bbs + "/1467ADA5"));
}

// A port that cannot be the caller's line ends the run before the transfer, at once, with a
// line that names the port and the setting to fix.
TEST_F(UldRun, PortThatCannotBeTheCallersLineEndsTheRunNamingTheSetting) {
  testing_support::BbsTree tree(c.path());
  Install(tree.Config());
  ScopedTempDir scratch;
  WriteHostFile(scratch.path() + "/plain", "not a line");
  const int plain = ::open((scratch.path() + "/plain").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  struct Row {
    std::string setting;
    std::vector<int> passed;  // descriptors the BBS hands over besides 0, 1 and 2
    std::string reason;
  };
  const std::vector<Row> rows = {
      // Descriptor 3 is not passed: the door's own first descriptor would take its number.
      {"fd:3", {}, "COM1: ULD_FOSSIL_0=fd:3 names descriptor 3, which the BBS did not pass open"},
      {"telnet:fd:7", {}, "names descriptor 7, which the BBS did not pass open"},
      {"fd:" + std::to_string(plain), {plain}, "which is not a socket, tty or pipe"},
      {"fd:three", {}, "COM1: ULD_FOSSIL_0=fd:three names no descriptor"},
      {"/nonexistent/ttyS0",
       {},
       "COM1: ULD_FOSSIL_0=/nonexistent/ttyS0 cannot be opened (No such file or directory)"},
      {"/dev/null", {}, "COM1: ULD_FOSSIL_0=/dev/null is not a serial line or pty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    extra_env["ULD_FOSSIL_0"] = row.setting;
    // An empty list is not the same as leaving this unset: unset would hand over every inheritable
    // descriptor.
    inherited = row.passed;
    // The clock is not pinned: the library that pins it holds a descriptor of its own (number 3)
    // before the door starts.
    ProgramRun run = Run({"1", "2400", "@FD$$$$$$.TMP"}, false);
    EXPECT_EQ(run.exit_code, 16);
    EXPECT_NE(run.output.find(row.reason), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find("\x1b[0;40;1;31mULD ERROR --> Fossil not installed\x07\n\r\x1b[0;40;37m"),
        std::string::npos);
    EXPECT_EQ(run.output.find("Spawning"), std::string::npos) << "no transfer on a dead line";
    const std::string log = ReadHostFile(bbs + "/ULD.LOG");
    // Searched for, not compared whole, because the real clock makes the stamp at the start of the
    // line unknown.
    EXPECT_NE(log.find(row.reason), std::string::npos) << log;
    EXPECT_NE(log.find("ULD ERROR --> Fossil not installed\r\n"), std::string::npos);
    // Otherwise the general "Fossil not installed" line of this row would satisfy the check in the
    // next one.
    std::remove((bbs + "/ULD.LOG").c_str());
    // With the clock running freely the temporary directory's name cannot be predicted, so any
    // directory at all counts as a leftover.
    for (const auto& entry : std::filesystem::directory_iterator(bbs)) {
      EXPECT_FALSE(entry.is_directory()) << "left behind: " << entry.path();
    }
  }
  ::close(plain);
}

TEST_F(UldRun, ClosedStandardOutputEndsWith36) {
  Install(RemoteAccess());
  // Options are filled in by hand because Run has no way to ask for a closed standard output.
  ProgramOptions options;
  options.cwd = bbs;
  options.env["ULD_DRIVE_C"] = c.path();
  options.close_stdout = true;
  ProgramRun run = RunProgram(program, {"1", "2400", "@FD$$$$$$.TMP"}, options);
  EXPECT_EQ(run.exit_code, 36);
  EXPECT_FALSE(HostExists(bbs + "/ULD.LOG"));
}

TEST_F(UldRun, WorkingDirectoryOutsideEveryDrive) {
  Install(RemoteAccess());
  // A second scratch directory lies beside the one mapped as C:, not below it, so the current
  // directory has no DOS path through that drive.
  ScopedTempDir elsewhere;
  ProgramOptions options;
  options.cwd = elsewhere.path();
  options.env["ULD_DRIVE_C"] = c.path();
  ProgramRun run = RunProgram(program, {"1", "2400", "@FD$$$$$$.TMP"}, options);
  EXPECT_EQ(run.exit_code, 16);
  EXPECT_NE(run.output.find("ULD ERROR --> Current directory is on no DOS drive"),
            std::string::npos);
}

}  // namespace
