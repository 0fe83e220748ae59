/*
 * Runs TakeInStagedUploads on real directories and checks the files it places, the log lines it
 * adds and whether the staging directory goes. Each case prepares a door, lays out .ULDZM with its
 * manifest and staged files, makes the call, then compares the run directory and the log with what
 * is expected. The first test is driven by a table; the other two cover a repeated call and a
 * staging directory that is itself a link.
 */
#include "door/upload/take_in_staged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/staged_uploads.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

namespace fs = std::filesystem;
using common::StagedUpload;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// The DOS name of the directory that TempHost() gives as a host path; the call gets the first, the
// checks use the second.
constexpr const char* kDir = "C:\\BBS\\1467ADA5";
// What a staged entry is, besides a file with these bytes.
const std::string kDirectory = "<directory>";
// Stage compares a file's bytes with these two markers, so a row cannot stage a file with exactly
// such contents.
const std::string kLink = "<link>";

// The table fills rows by position, so a new field belongs at the end with a default, as
// staging_gone has: rows that leave it out expect the directory to be gone. The manifest and the
// staged files are separate so that a row can have one without the other.
struct Row {
  const char* what = "";
  std::vector<StagedUpload> manifest;
  std::string torn;                           // bytes after the manifest's last line
  std::map<std::string, std::string> staged;  // name in .ULDZM -> bytes (or kDirectory, kLink)
  std::map<std::string, std::string> before;  // files already in the run's directory
  std::set<std::string> taken;                // names a journal knows of
  std::map<std::string, std::string> placed;  // files expected in the run's directory after
  std::vector<std::string> logged;            // activity log texts, in order
  bool staging_gone = true;
};

// A door past PrepareRun, its run directory C:\BBS\1467ADA5 with the work files.
class StagedTree : public testing_support::PreparedDoorFixture {
 public:
  // The run's directory as it is: every file but the work files and the journal.
  std::map<std::string, std::string> Arrivals() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(TempHost())) {
      const std::string name = e.path().filename().string();
      // The prefix must match with its dot at position 0, so BIMODE~1.LOG, which one row expects,
      // is still counted. Names with a leading dot are skipped, which keeps the journal out.
      if (!e.is_regular_file() || name.rfind("BIMODEM.", 0) == 0 || name[0] == '.') continue;
      files[name] = ReadHostFile(e.path().string());
    }
    return files;
  }
  std::string Log(Door& door) {
    const std::string path = ActivityLogPath(door);
    // Only the last part of the DOS path is used, so this works for a log that lies directly in
    // the BBS directory. A log not yet created reads as empty.
    std::string host = Host("BBS/" + path.substr(path.find_last_of('\\') + 1));
    return HostExists(host) ? ReadHostFile(host) : std::string();
  }
  // Lays out the staging directory and the run's directory of `row`.
  void Stage(const Row& row) {
    const std::string staging = TempHost(".ULDZM");
    MakeHostDir(staging);
    std::string text;
    for (const StagedUpload& u : row.manifest) text += common::ManifestLine(u) + "\n";
    // The torn bytes come after the last whole line and get no line end, as a write cut short
    // would leave them.
    WriteHostFile(staging + "/MANIFEST", text + row.torn);
    for (const auto& [name, bytes] : row.staged) {
      if (bytes == kDirectory) {
        MakeHostDir(staging + "/" + name);
      } else if (bytes == kLink) {
        // The target's 7 bytes equal the length the manifest gives for LINK.TXT, so size alone
        // would let the link through; only its being a link can keep it out.
        WriteHostFile(Host("OUTSIDE.TXT"), "outside");
        fs::create_symlink(Host("OUTSIDE.TXT"), staging + "/" + name);
      } else {
        WriteHostFile(staging + "/" + name, bytes);
      }
    }
    for (const auto& [name, bytes] : row.before) WriteHostFile(TempHost(name.c_str()), bytes);
  }
};

TEST(TakeInStaged, WholeFilesArePlacedTheRestRemovedAndLogged) {
  // An upload is whole only at its exact length: 4 of 10 bytes and 3 of 2 are both removed. For a
  // taken name the number rises until one is free: with README.TXT and README~1.TXT present the
  // new file becomes README~2.TXT. The comparison includes the contents, so it also shows that the
  // older files were not overwritten. The torn manifest line gives U0002 no entry, hence its log
  // text says 4 of 0 bytes.
  const Row rows[] = {
      {"whole: under the caller's name, made 8.3",
       {{"U0001", 5, "readme.txt"}, {"U0002", 3, "../../etc/passwd"}},
       "",
       {{"U0001", "hello"}, {"U0002", "pwd"}},
       {},
       {},
       {{"README.TXT", "hello"}, {"PASSWD", "pwd"}},
       {}},
      {"the name is taken in the directory, or by the journal: the next other name",
       {{"U0001", 3, "README.TXT"}, {"U0002", 3, "game.zip"}, {"U0003", 3, "bimodem.log"}},
       "",
       {{"U0001", "new"}, {"U0002", "zip"}, {"U0003", "log"}},
       {{"README.TXT", "old"}, {"README~1.TXT", "older"}},
       {"GAME.ZIP"},
       {{"README.TXT", "old"},
        {"README~1.TXT", "older"},
        {"README~2.TXT", "new"},
        {"GAME~1.ZIP", "zip"},
        {"BIMODE~1.LOG", "log"}},
       {}},
      {"two uploads of one name",
       {{"U0001", 1, "A.ZIP"}, {"U0002", 1, "a.zip"}},
       "",
       {{"U0001", "1"}, {"U0002", "2"}},
       {},
       {},
       {{"A.ZIP", "1"}, {"A~1.ZIP", "2"}},
       {}},
      {"short or long: removed, logged with the caller's safe name",
       {{"U0001", 10, "big.bin"}, {"U0002", 2, "my file.zip"}, {"U0003", 4, "OK.TXT"}},
       "",
       {{"U0001", "1234"}, {"U0002", "xyz"}, {"U0003", "okay"}},
       {},
       {},
       {{"OK.TXT", "okay"}},
       {"ULD removed incomplete upload BIG.BIN (4 of 10 bytes)",
        "ULD removed incomplete upload MYFILE.ZIP (3 of 2 bytes)"}},
      {"never created, or placed before a crash: nothing to do",
       {{"U0001", 4, "GONE.TXT"}, {"U0002", 4, "HERE.TXT"}},
       "",
       {{"U0002", "here"}},
       {{"GONE.TXT", "gone"}},
       {},
       {{"GONE.TXT", "gone"}, {"HERE.TXT", "here"}},
       {}},
      {"not in the manifest (its line torn): removed, logged under its staging name",
       {{"U0001", 4, "A.TXT"}},
       common::ManifestLine({"U0002", 4, "B.TXT"}).substr(0, 12),
       {{"U0001", "aaaa"}, {"U0002", "bbbb"}},
       {},
       {},
       {{"A.TXT", "aaaa"}},
       {"ULD removed incomplete upload U0002 (4 of 0 bytes)"}},
      {"a link and a directory are left alone, and the staging directory with them",
       {{"U0001", 7, "LINK.TXT"}, {"U0002", 0, "DIR"}, {"U0003", 4, "FINE.TXT"}},
       "",
       {{"U0001", kLink}, {"U0002", kDirectory}, {"U0003", "fine"}},
       {},
       {},
       {{"FINE.TXT", "fine"}},
       {"ULD left C:\\BBS\\1467ADA5\\.ULDZM\\U0001 alone: not a regular file of the door's own",
        "ULD left C:\\BBS\\1467ADA5\\.ULDZM\\U0002 alone: not a regular file of the door's own"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Files and log lines left by one row would otherwise count as results of the next.
    StagedTree tree;  // a fresh one for every row
    auto door = tree.Prepared();
    tree.Stage(row);
    // Preparing the door may already have logged something; only text after this point is
    // compared.
    const std::size_t logged_before = tree.Log(*door).size();
    TakeInStagedUploads(*door, kDir, row.taken);
    EXPECT_EQ(tree.Arrivals(), row.placed);
    const std::string log = tree.Log(*door).substr(logged_before);
    std::size_t at = 0;
    for (const std::string& text : row.logged) {
      // Each search starts where the previous text was found, so the order is checked too. After a
      // miss at is npos, and the texts that follow are reported as missing as well.
      at = log.find("  " + text + "\r\n", at);
      EXPECT_NE(at, std::string::npos) << text << "\nlog:\n" << log;
    }
    // Finding the expected texts does not rule out extra ones; the count of line ends does. For
    // rows with nothing in logged it demands that the call wrote no line at all.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              static_cast<std::ptrdiff_t>(row.logged.size()))
        << log;
    EXPECT_EQ(!HostExists(tree.TempHost(".ULDZM")), row.staging_gone);
    if (!row.staging_gone) {
      EXPECT_TRUE(HostExists(tree.TempHost(".ULDZM/MANIFEST")))
          << "the manifest stays with what is left";
      // The link's target must keep its bytes, whatever is done with the link.
      EXPECT_EQ(ReadHostFile(tree.Host("OUTSIDE.TXT")), "outside");
    }
  }
}

// Taken in once, the staging directory is gone; a second call (the door's recovery after its
// own run's intake) finds nothing and does nothing.
TEST(TakeInStaged, ASecondCallDoesNothing) {
  StagedTree tree;
  auto door = tree.Prepared();
  Row row;
  // One whole upload and one short one (1 of 9 bytes), so the first call has both something to
  // place and something to remove and log.
  row.manifest = {{"U0001", 2, "A.ZIP"}, {"U0002", 9, "B.ZIP"}};
  row.staged = {{"U0001", "aa"}, {"U0002", "b"}};
  tree.Stage(row);
  TakeInStagedUploads(*door, kDir);
  const std::map<std::string, std::string> after_first = tree.Arrivals();
  const std::string log = tree.Log(*door);
  EXPECT_EQ(after_first, (std::map<std::string, std::string>{{"A.ZIP", "aa"}}));
  EXPECT_NE(log.find("ULD removed incomplete upload B.ZIP (1 of 9 bytes)"), std::string::npos);
  TakeInStagedUploads(*door, kDir);
  EXPECT_EQ(tree.Arrivals(), after_first);
  // The whole log is compared, so a second removal message for B.ZIP would fail here.
  EXPECT_EQ(tree.Log(*door), log);
  EXPECT_FALSE(HostExists(tree.TempHost(".ULDZM")));
}

// A staging directory that is a link is never followed: what it points at stays as it is.
TEST(TakeInStaged, AStagingDirectoryThatIsALinkIsLeftAlone) {
  // The linked directory holds a complete upload of 4 bytes with a matching manifest. If the link
  // were followed, X.TXT would be placed and its source moved or removed, and the checks below
  // would fail.
  StagedTree tree;
  auto door = tree.Prepared();
  MakeHostDir(tree.Host("ELSEWHERE"));
  WriteHostFile(tree.Host("ELSEWHERE/MANIFEST"),
                common::ManifestLine({"U0001", 4, "X.TXT"}) + "\n");
  WriteHostFile(tree.Host("ELSEWHERE/U0001"), "xxxx");
  fs::create_directory_symlink(tree.Host("ELSEWHERE"), tree.TempHost(".ULDZM"));
  TakeInStagedUploads(*door, kDir);
  EXPECT_TRUE(tree.Arrivals().empty());
  EXPECT_EQ(ReadHostFile(tree.Host("ELSEWHERE/U0001")), "xxxx");
  EXPECT_TRUE(HostExists(tree.Host("ELSEWHERE/MANIFEST")));
  const std::string log = tree.Log(*door);
  // The path ends at .ULDZM with no file name after it, because here the result that was left is
  // the staging directory itself.
  EXPECT_NE(log.find("ULD left C:\\BBS\\1467ADA5\\.ULDZM alone: not a directory of the door's own"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace door
