// The programs as a Linux sysop meets them: --help and --version, the manual pages, an
// installation with cmake --install and the Debian package.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::HostExists;
using testing_support::ProgramOptions;
using testing_support::RunProgram;
using testing_support::ScopedTempDir;

// Held as a std::string so the tests can build program paths with plain +, as in kBin + "/uld".
const std::string kBin = ULD_BINARY_DIR;

// Plain, case-sensitive substring search; an empty part counts as found in any text.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgramInfo, HelpAndVersionAnswerWithExitCodeZero) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    // Only the start of the output is compared with this, so the help cases need just the usage
    // line.
    std::string shows;
  };
  // The last case passes an extra argument: --help in first place must answer whatever follows it.
  const Case cases[] = {
      {"uld", {"--version"}, std::string("uld ") + ULD_VERSION + "\n"},
      {"uldcfg", {"--version"}, std::string("uldcfg ") + ULD_VERSION + "\n"},
      {"uld", {"--help"}, "Usage: uld <com port> <baud rate> @<request list>\n"},
      {"uldcfg", {"--help", "anything"}, "Usage: uldcfg\n"},
  };
  for (const Case& c : cases) {
    // front() needs at least one argument, so a case with an empty args list must not be added.
    SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
    ScopedTempDir dir;
    ProgramOptions options;
    options.cwd = dir.path();
    const auto run = RunProgram(kBin + "/" + c.program, c.args, options);
    EXPECT_EQ(run.exit_code, 0);
    // substr stops at the end of a short output instead of throwing, so an empty answer just fails
    // the comparison. The newline ending the version cases pins the whole number: for version 1.2,
    // "uld 1.23" would not match.
    EXPECT_EQ(run.output.substr(0, c.shows.size()), c.shows);
  }
}

// The options are matched exactly: another case, a "=1" suffix or the short form does not count as
// --help or --version, and the run ends with exit code 16.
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

TEST(ManualPages, ManRendersEachWithItsSectionsAndTheVersion) {
  for (const char* page : {"uld", "uldcfg", "uldzm"}) {
    SCOPED_TRACE(page);
    ProgramOptions options;
    // A fixed width keeps line breaks in the rendered page independent of the terminal running the
    // tests.
    options.env["MANWIDTH"] = "80";
    // With formatting kept, man may put control characters between letters, and the plain searches
    // below would miss their words.
    options.env["MAN_KEEP_FORMATTING"] = std::nullopt;
    const auto run = RunProgram(
        "/usr/bin/man", {"-l", "-P", "cat", std::string(ULD_BUILD_DIR) + "/man/" + page + ".1.gz"},
        options);
    // The skip returns from the whole test, so the remaining pages are not tried either.
    if (run.exit_code == 127) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(run.exit_code, 0);
    std::vector<const char*> sections = {"NAME", "SYNOPSIS", "ENVIRONMENT", "EXIT STATUS"};
    // The string_view makes this compare the text; two const char* would compare addresses.
    if (std::string_view(page) != "uldzm") {
      sections.insert(sections.end(), {"EXAMPLES", "ULD_DRIVE_L", "--version"});
    }
    for (const char* section : sections) {
      EXPECT_TRUE(Has(run.output, section)) << section << "\n" << run.output;
    }
    EXPECT_TRUE(Has(run.output, std::string(page) + " " + ULD_VERSION)) << "the build's version";
  }
}

TEST(Installation, CmakeInstallPutsTheProgramsPagesAndReadmeUnderThePrefix) {
  ScopedTempDir prefix;
  const auto run =
      RunProgram(ULD_CMAKE, {"--install", ULD_BUILD_DIR, "--prefix", prefix.path()}, {});
  // Everything below reads the installed tree, so a failed install ends the test here.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (const char* file :
       {"bin/uld", "bin/uldcfg", "bin/uldzm", "share/man/man1/uld.1.gz",
        "share/man/man1/uldcfg.1.gz", "share/man/man1/uldzm.1.gz", "share/doc/uld/README.md",
        "share/doc/uld/copyright", "share/doc/uld/changelog.gz"}) {
    EXPECT_TRUE(HostExists(prefix / file)) << file;
  }
  const auto version = RunProgram(prefix / "bin/uld", {"--version"}, {});
  EXPECT_EQ(version.exit_code, 0);
  // The whole output is compared here, so anything printed after the version line fails.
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
  // The shell expands *.deb, since the package's full name is not known beforehand. With no match
  // the pattern stays literal and ls fails.
  const auto found = RunProgram("/bin/sh", {"-c", "ls " + out.path() + "/*.deb"}, {});
  ASSERT_EQ(found.exit_code, 0) << "no package made";
  // Cuts off the newline that ls prints, leaving a path that can be passed on as an argument.
  const std::string deb = found.output.substr(0, found.output.find('\n'));
  EXPECT_TRUE(Has(deb, std::string("uld_") + ULD_VERSION + "_")) << deb;
  const auto contents = RunProgram("/usr/bin/dpkg-deb", {"-c", deb}, {});
  ASSERT_EQ(contents.exit_code, 0);
  for (const char* file :
       {"./usr/bin/uld", "./usr/bin/uldcfg", "./usr/bin/uldzm", "./usr/share/man/man1/uld.1.gz",
        "./usr/share/man/man1/uldcfg.1.gz", "./usr/share/man/man1/uldzm.1.gz",
        "./usr/share/doc/uld/copyright", "./usr/share/doc/uld/changelog.gz"}) {
    // The newline ties the match to the end of a listing line; without it "./usr/bin/uld" would
    // also be found in "./usr/bin/uldcfg".
    EXPECT_TRUE(Has(contents.output, std::string(file) + "\n")) << file << "\n" << contents.output;
  }
  const auto fields =
      RunProgram("/usr/bin/dpkg-deb", {"-f", deb, "Package", "Version", "Depends"}, {});
  // An exact match: adding, dropping or reordering a dependency in the packaging means changing
  // this string too.
  EXPECT_EQ(fields.output, std::string("Package: uld\nVersion: ") + ULD_VERSION +
                               "\nDepends: libc6, libstdc++6, libgcc-s1, lrzsz\n");
  // Debian's own checker finds nothing wrong with it, where it is installed.
  const auto lintian = RunProgram("/bin/sh",
                                  {"-c",
                                   "command -v lintian >/dev/null || exit 127; "
                                   "lintian --no-tag-display-limit " +
                                       deb + " 2>&1"},
                                  {});
  // Placed last because it ends the test: the package checks above have already run when lintian
  // is absent.
  if (lintian.exit_code == 127) GTEST_SKIP() << "lintian is not installed";
  EXPECT_EQ(lintian.exit_code, 0) << lintian.output;
  EXPECT_FALSE(Has(lintian.output, "E: ")) << lintian.output;
  // Warnings are searched for separately, so one fails the test even if lintian exits with zero.
  EXPECT_FALSE(Has(lintian.output, "W: ")) << lintian.output;
}

}  // namespace
