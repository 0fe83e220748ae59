// The programs as a Linux sysop meets them: --help and --version, the manual pages, an
// installation with cmake --install and the Debian package.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::HostExists;
using testing_support::ProgramOptions;
using testing_support::RunProgram;
using testing_support::ScopedTempDir;

const std::string kBin = ULD_BINARY_DIR;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgramInfo, HelpAndVersionAnswerWithExitCodeZero) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string shows;
  };
  const Case cases[] = {
      {"uld", {"--version"}, std::string("uld ") + ULD_VERSION + "\n"},
      {"uldcfg", {"--version"}, std::string("uldcfg ") + ULD_VERSION + "\n"},
      {"uld", {"--help"}, "Usage: uld <com port> <baud rate> @<request list>\n"},
      {"uldcfg", {"--help", "anything"}, "Usage: uldcfg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
    ScopedTempDir dir;
    ProgramOptions options;
    options.cwd = dir.path();
    const auto run = RunProgram(kBin + "/" + c.program, c.args, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.substr(0, c.shows.size()), c.shows);
  }
}

TEST(ProgramInfo, AnyOtherFirstArgumentIsASwitchOfTheDoor) {
  // The built door is not installed: every switch it takes as one ends there.
  for (const char* first : {"--Help", "--version=1", "-h", "1"}) {
    SCOPED_TRACE(first);
    ScopedTempDir dir;
    ProgramOptions options;
    options.cwd = dir.path();
    const auto run = RunProgram(kBin + "/uld", {first, "2400", "@X"}, options);
    EXPECT_EQ(run.exit_code, 16);
    EXPECT_TRUE(Has(run.output, "ULD not installed !!!!")) << run.output;
  }
}

TEST(ManualPages, ManRendersBothWithTheirSections) {
  for (const char* page : {"uld", "uldcfg"}) {
    SCOPED_TRACE(page);
    ProgramOptions options;
    options.env["MANWIDTH"] = "80";
    options.env["MAN_KEEP_FORMATTING"] = std::nullopt;
    const auto run = RunProgram(
        "/usr/bin/man", {"-l", "-P", "cat", std::string(ULD_SOURCE_DIR) + "/man/" + page + ".1"},
        options);
    if (run.exit_code == 127) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(run.exit_code, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES",
                                "ULD_DRIVE_L", "--version"}) {
      EXPECT_TRUE(Has(run.output, section)) << section << "\n" << run.output;
    }
  }
}

TEST(Installation, CmakeInstallPutsTheProgramsPagesAndReadmeUnderThePrefix) {
  ScopedTempDir prefix;
  const auto run =
      RunProgram(ULD_CMAKE, {"--install", ULD_BUILD_DIR, "--prefix", prefix.path()}, {});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (const char* file : {"bin/uld", "bin/uldcfg", "share/man/man1/uld.1",
                           "share/man/man1/uldcfg.1", "share/doc/uld/README.md"}) {
    EXPECT_TRUE(HostExists(prefix / file)) << file;
  }
  const auto version = RunProgram(prefix / "bin/uld", {"--version"}, {});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, std::string("uld ") + ULD_VERSION + "\n");
}

TEST(Installation, TheDebianPackageHoldsTheProgramsAndTheirPages) {
  ScopedTempDir out;
  const auto made =
      RunProgram(ULD_CPACK,
                 {"-G", "DEB", "--config", std::string(ULD_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                  out.path()},
                 {});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const auto found = RunProgram("/bin/sh", {"-c", "ls " + out.path() + "/*.deb"}, {});
  ASSERT_EQ(found.exit_code, 0) << "no package made";
  const std::string deb = found.output.substr(0, found.output.find('\n'));
  EXPECT_TRUE(Has(deb, std::string("uld_") + ULD_VERSION + "_")) << deb;
  const auto contents = RunProgram("/usr/bin/dpkg-deb", {"-c", deb}, {});
  ASSERT_EQ(contents.exit_code, 0);
  for (const char* file : {"./usr/bin/uld", "./usr/bin/uldcfg", "./usr/share/man/man1/uld.1",
                           "./usr/share/man/man1/uldcfg.1"}) {
    EXPECT_TRUE(Has(contents.output, std::string(file) + "\n")) << file << "\n" << contents.output;
  }
  const auto fields = RunProgram("/usr/bin/dpkg-deb", {"-f", deb, "Package", "Version"}, {});
  EXPECT_EQ(fields.output, std::string("Package: uld\nVersion: ") + ULD_VERSION + "\n");
}

}  // namespace
