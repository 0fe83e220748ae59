/*
 * Prepares and runs whole door sessions for the tests built on this fixture. The constructor sets
 * up the tree and takes its configuration into `block`; a test may then alter `block` and `env`
 * before Run, which installs the door and starts it with the settings from Options.
 */
#include "tests/support/uld_session_fixture.h"

namespace testing_support {

std::string UpdateRecordOf(std::uint16_t count, std::uint16_t kb, const std::string& name,
                           std::uint16_t user) {
  // Starts as 325 zero bytes, and the name overwrites without changing the length. It must end
  // before offset 299, where the counters go. Numbers are stored low byte first: user 42 becomes
  // 2A 00, a count of 300 becomes 2C 01.
  std::string r(325, '\0');
  r[0] = 1;
  r[1] = static_cast<char>(user & 0xFF);
  r[2] = static_cast<char>(user >> 8);
  r.replace(3, name.size(), name);
  r[299] = static_cast<char>(count & 0xFF);
  r[300] = static_cast<char>(count >> 8);
  r[301] = static_cast<char>(kb & 0xFF);
  r[302] = static_cast<char>(kb >> 8);
  r[307] = 0x4A;
  r[308] = 0x53;
  return r;
}

UldSessionFixture::UldSessionFixture() {
  tree.InstallStandin(kBuiltPrograms + "/bimodem_standin");
  block = tree.Config();
}

ProgramOptions UldSessionFixture::Options(const std::string& node) {
  ProgramOptions options;
  options.cwd = tree.Host(node);
  options.env["ULD_DRIVE_C"] = c.path();
  for (char l = 'A'; l <= 'Z'; ++l) {
    if (l != 'C') options.env[std::string("ULD_DRIVE_") + l] = std::nullopt;
  }
  options.env["DSZLOG"] = "C:\\" + node + "\\DSZ.LOG";
  options.env["STANDIN_RECORD"] = std::nullopt;
  options.env["STANDIN_UPLOADS"] = std::nullopt;
  options.faked_time = kPinnedTime;
  // Applied last, so a test's own entry, such as another DSZLOG, replaces the default.
  for (const auto& [k, v] : env) options.env[k] = v;
  return options;
}

void UldSessionFixture::Install() {
  ASSERT_TRUE(InstallDoor(kBuiltPrograms + "/uld", block, program));
}

SessionRun UldSessionFixture::Run(const std::vector<std::string>& caller_args) {
  Install();
  return RunSession(program, {"1", "2400", "@FD$$$$$$.TMP"}, Options("BBS"),
                    kBuiltPrograms + "/scripted_caller", caller_args, scratch.path());
}

void UldSessionFixture::AddNode(const std::string& node) {
  MakeHostDir(tree.Host(node));
  for (const char* f : {"EXITINFO.BBS", "DORINFO1.DEF", "FD$$$$$$.TMP"}) {
    // Copies the contents as they are now, so later changes in BBS do not reach the new node. A
    // missing source file aborts the test.
    WriteHostFile(tree.Host(node + "/" + f), ReadHostFile(tree.Host(std::string("BBS/") + f)));
  }
}

void UldSessionFixture::ExpectNormalEnd(const SessionRun& run) {
  EXPECT_EQ(run.door.exit_code, 0) << run.door.output;
  EXPECT_EQ(run.caller.exit_code, 0) << "the caller saw the door hang up";
}

}  // namespace testing_support
