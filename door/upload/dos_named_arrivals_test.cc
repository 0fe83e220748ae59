/*
 * Lays out a run directory on the host from a table of cases, calls GiveArrivalsDosNames on it
 * through its DOS path, and compares what is left with what the case expects. Each row gives the
 * entries before and after, the reserved names and the activity log texts. Lay() creates the
 * entries and Entries() reads them back in the same notation, so the two must agree on how a link,
 * pipe or directory is written. The log is judged only from the point it had reached before the
 * call.
 */
#include "door/upload/dos_named_arrivals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door/activity_log.h"
#include "door/door.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

namespace fs = std::filesystem;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// Must be the same directory that TempHost() reaches from the host side. The expected "removed"
// and "left" texts in the table spell this path out too.
constexpr const char* kDir = "C:\\BBS\\1467ADA5";
// What an entry is, besides a file with these bytes.
const std::string kDirectory = "<directory>";
const std::string kFullDirectory = "<directory holding a file>";
const std::string kLink = "<link to OUTSIDE.TXT>";
const std::string kFifo = "<fifo>";

// These strings stand in for file bytes in `before` and `after`, so a row cannot use one of them
// as the contents of a real file.
struct Row {
  const char* what = "";
  std::map<std::string, std::string> before;  // host name -> bytes (or one of the kinds)
  // In upper case: both the candidates and the upper-cased host name are looked up in this set.
  std::set<std::string> reserved;
  std::map<std::string, std::string> after;  // every entry of the run's directory afterwards
  // Names appear here escaped, a blank as %20. The order is that of the host names by byte:
  // .profile, then two words.txt, then verylongname.zip.
  std::vector<std::string> logged;           // activity log texts, in order
  // A directory left because it is full does not clear this; only a regular file that could not be
  // renamed does.
  bool complete = true;
};

class RunDirectory : public testing_support::PreparedDoorFixture {
 public:
  // The run's directory: every entry but the work files and the journal, by host name.
  std::map<std::string, std::string> Entries() {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(TempHost())) {
      const std::string name = e.path().filename().string();
      // Left out so that rows need not list them. The prefix is matched with case and with its
      // dot, so BIMODE~1.DES, given to an arrival, is still seen.
      if (name.starts_with("BIMODEM.") || name == ".ULDRUN") continue;
      // Asked before the other kinds, because those follow a link: a link to OUTSIDE.TXT would
      // otherwise be read as a file holding "outside".
      if (e.is_symlink()) {
        found[name] = kLink;
      } else if (e.is_directory()) {
        found[name] = fs::is_empty(e.path()) ? kDirectory : kFullDirectory;
      } else if (e.is_fifo()) {
        found[name] = kFifo;
      } else {
        found[name] = ReadHostFile(e.path().string());
      }
    }
    return found;
  }
  std::string Log(Door& door) {
    const std::string path = ActivityLogPath(door);
    std::string host = Host("BBS/" + path.substr(path.find_last_of('\\') + 1));
    // An absent log reads as empty, which gives a starting length of 0.
    return HostExists(host) ? ReadHostFile(host) : std::string();
  }
  void Lay(const Row& row) {
    WriteHostFile(Host("OUTSIDE.TXT"), "outside");
    for (const auto& [name, bytes] : row.before) {
      const std::string path = TempHost() + "/" + name;
      if (bytes == kDirectory) {
        MakeHostDir(path);
      } else if (bytes == kFullDirectory) {
        MakeHostDir(path);
        // The file inside is what makes the removal of the directory fail.
        WriteHostFile(path + "/INSIDE.TXT", "inside");
      } else if (bytes == kLink) {
        fs::create_symlink(Host("OUTSIDE.TXT"), path);
      } else if (bytes == kFifo) {
        testing_support::MakeHostFifo(path);
      } else {
        WriteHostFile(path, bytes);
      }
    }
  }
};

TEST(GiveArrivalsDosNames, EveryFileTheDosViewCannotShowGetsASafeNameTheRestIsNeverFollowed) {
  // In the reserved-names row, longername.zip has the safe name LONGERNA.ZIP, which is on the
  // disk; LONGER~1.ZIP is reserved, so it becomes LONGER~2.ZIP.
  const Row rows[] = {
      {"longer than 8.3, a leading dot, a blank: the safe name",
       {{"verylongname.zip", "v"}, {".profile", "p"}, {"two words.txt", "t"}},
       {},
       {{"VERYLONG.ZIP", "v"}, {"UPLOAD.PRO", "p"}, {"TWOWORDS.TXT", "t"}},
       {"ULD took in UPLOAD.PRO, received as .profile",
        "ULD took in TWOWORDS.TXT, received as two%20words.txt",
        "ULD took in VERYLONG.ZIP, received as verylongname.zip"}},
      {"an 8.3 name in lower case is shown as it is; a device name is not kept",
       {{"foo.zip", "f"}, {"con.txt", "c"}},
       {},
       {{"foo.zip", "f"}, {"CON_.TXT", "c"}},
       {"ULD took in CON_.TXT, received as con.txt"}},
      {"a second spelling of a name: the next other name",
       {{"FOO.ZIP", "A"}, {"foo.zip", "b"}},
       {},
       {{"FOO.ZIP", "A"}, {"FOO~1.ZIP", "b"}},
       {"ULD took in FOO~1.ZIP, received as foo.zip"}},
      {"names taken, the journal's and the work files' are never given",
       {{"longername.zip", "new"}, {"LONGERNA.ZIP", "old"}, {"bimodem .des", "d"}},
       {"LONGER~1.ZIP", "BIMODEM.DES"},
       {{"LONGERNA.ZIP", "old"}, {"LONGER~2.ZIP", "new"}, {"BIMODE~1.DES", "d"}},
       {"ULD took in BIMODE~1.DES, received as bimodem%20.des",
        "ULD took in LONGER~2.ZIP, received as longername.zip"}},
      {"a name with backslashes stays in the run's directory",
       {{"..\\..\\OUT.ZIP", "o"}},
       {},
       {{"OUT.ZIP", "o"}},
       {"ULD took in OUT.ZIP, received as ..\\..\\OUT.ZIP"}},
      {"an 8.3 name the journal knows is left to it",
       {{"con.txt", "c"}},
       {"CON.TXT"},
       {{"con.txt", "c"}},
       {}},
      {"the door's own entries are never touched",
       {{".ULDZM", kFullDirectory}, {".ULD0123ABCD", "u"}, {".DSZ1467ADA5", "d"}},
       {},
       {{".ULDZM", kFullDirectory}, {".ULD0123ABCD", "u"}, {".DSZ1467ADA5", "d"}},
       {}},
      {"links, pipes and empty directories go, their targets untouched; a full directory stays",
       {{"a very long link", kLink},
        {".pipe", kFifo},
        {"empty.directory", kDirectory},
        {"full.directory", kFullDirectory}},
       {},
       {{"full.directory", kFullDirectory}},
       {"ULD removed .pipe from C:\\BBS\\1467ADA5: not a regular file",
        "ULD removed a%20very%20long%20link from C:\\BBS\\1467ADA5: not a regular file",
        "ULD left full.directory in C:\\BBS\\1467ADA5 alone: a directory that is not empty"}},
      {"a link under an 8.3 name is the arrivals' own business",
       {{"LINK.ZIP", kLink}},
       {},
       {{"LINK.ZIP", kLink}},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new tree for each row, since Entries() is compared whole and a leftover would fail the
    // next row.
    RunDirectory tree;
    auto door = tree.Prepared();
    tree.Lay(row);
    const std::size_t logged_before = tree.Log(*door).size();
    const DosNamedArrivals named = GiveArrivalsDosNames(*door, kDir, row.reserved);
    EXPECT_EQ(tree.Entries(), row.after);
    EXPECT_EQ(named.complete, row.complete);
    // Shows that a link was removed itself, and its target neither deleted nor written.
    EXPECT_EQ(ReadHostFile(tree.Host("OUTSIDE.TXT")), "outside");
    // The two places that ..\..\OUT.ZIP could reach if its backslashes were taken as a path.
    EXPECT_FALSE(HostExists(tree.Host("OUT.ZIP")) || HostExists(tree.Host("BBS/OUT.ZIP")));
    const std::string log = tree.Log(*door).substr(logged_before);
    std::size_t at = 0;
    for (const std::string& text : row.logged) {
      // Searching on from the end of the last match checks the order. After a miss `at` stays put,
      // so the later texts are still looked for.
      const std::size_t found = log.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << " (in order) in\n" << log;
      if (found != std::string::npos) at = found + text.size();
    }
    // Catches lines no row expects, such as one for the empty directory, which goes without a log
    // entry.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              static_cast<std::ptrdiff_t>(row.logged.size()))
        << log;
    // The recorded name must be the raw host name, "two words.txt" and not its escaped form.
    for (const auto& [stored, sent] : named.received_as) {
      EXPECT_TRUE(row.before.count(sent) == 1) << stored << " from " << sent;
    }
  }
}

}  // namespace
}  // namespace door
