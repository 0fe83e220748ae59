/*
 * Checks the search for the program file, the search for the marker, the reading and writing of
 * the block, and whole installer runs against real files in temporary host directories. Image
 * builds a synthetic program with a marker or block at a chosen offset, so that each test can
 * state the expected position or bytes exactly. The whole runs queue their answers on a scripted
 * keyboard before PatchProgram starts, then compare the exit code, the messages and the file left
 * on disk. Table-driven tests reuse the same directories for all their cases, so files and
 * settings of one case must not reach the next.
 */
#include "installer/program_patch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/endpoints.h"
#include "tests/support/installer_fixture.h"

namespace installer {
namespace {

using testing_support::AnswerKeyboard;
using testing_support::EndsWith;
using testing_support::HostMtime;
using testing_support::InstallerFixture;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::SetHostMode;
using testing_support::SetHostMtime;
using testing_support::WriteHostFile;
using Message = AnswerKeyboard::Message;
using Messages = std::vector<Message>;

std::string MarkerText() {
  const auto marker = common::ConfigMarker();
  return std::string(marker.begin(), marker.end());
}

// `size` bytes of a pattern that holds no marker, with `insert` put at `at`.
std::string Image(std::size_t size, std::optional<std::size_t> at = std::nullopt,
                  const std::string& insert = MarkerText()) {
  std::string image(size, '\0');
  // The pattern repeats the letters A to W every 23 bytes, so bytes that moved by a few places no
  // longer compare equal.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>('A' + i % 23);
  // An insert that runs past the end makes the string longer, and the final substr cuts it back to
  // `size`. That is how a truncated block is made. `at` must not exceed `size`, or replace throws.
  if (at) image.replace(*at, insert.size(), insert);
  return image.substr(0, size);
}

// The block begins with the marker, so an image with this text in it can be opened as well as
// read.
std::string FactoryBlock() {
  const auto bytes = common::ConfigBlock::Factory().bytes();
  return std::string(bytes.begin(), bytes.end());
}

class ProgramFileTest : public ::testing::Test, public InstallerFixture {};

TEST_F(ProgramFileTest, FindsTheMarkerFromTheEndInOverlappingWindows) {
  struct Case {
    const char* name;
    std::size_t size;
    std::optional<std::size_t> at;  // where the marker is put
    // Without a value, OpenProgram must answer false.
    std::optional<std::uint32_t> found;
    std::string insert = MarkerText();
  };
  // With 10000 bytes the windows start at 5904, 1817 and 0, and the later two end at 5913 and
  // 1826. A marker at 5900 crosses the first boundary and is whole only in the second window; one
  // at 1812 crosses the next and is whole only in the third. With 4097 bytes the first window
  // starts at 1 and misses a marker at 0 by one byte, so a second window of 10 bytes has to find
  // it.
  const Case cases[] = {
      {"in the last window", 10000, 9000, 9000},
      {"at the end of the file", 10000, 9991, 9991},
      {"across the boundary of the first two windows", 10000, 10000 - 4096 - 4, 10000 - 4096 - 4},
      {"right before the last window", 10000, 10000 - 4096 - 9, 10000 - 4096 - 9},
      {"at the last window's first byte", 10000, 10000 - 4096, 10000 - 4096},
      {"across the second and third windows", 10000, 10000 - 4096 - 4087 - 5,
       10000 - 4096 - 4087 - 5},
      {"in the window at the start", 10000, 100, 100},
      {"at byte 1", 10000, 1, 1},
      {"at the very start", 10000, 0, 0},
      {"in a file shorter than a window", 1000, 500, 500},
      {"filling a file of 9 bytes", 9, 0, 0},
      {"in a file of exactly one window", 4096, 4000, 4000},
      {"one byte past a window", 4097, 0, 0},
      {"absent", 10000, std::nullopt, std::nullopt},
      {"absent from a short file", 100, std::nullopt, std::nullopt},
      {"an empty file", 0, std::nullopt, std::nullopt},
      {"shorter than the marker", 5, std::nullopt, std::nullopt},
      {"eight of nine bytes", 10000, 5000, std::nullopt, MarkerText().substr(0, 8) + "X"},
      {"without its count byte", 10000, 5000, std::nullopt, "\x07" + MarkerText().substr(1)},
      {"lower case", 10000, 5000, std::nullopt,
       "\x08"
       "diravuzi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(Host("BBS/uld"), Image(c.size, c.at, c.insert));
    ProgramFile program;
    const bool opened = program.OpenProgram(Host("BBS/uld"), common::ConfigMarker());
    EXPECT_EQ(opened, c.found.has_value());
    if (c.found) {
      EXPECT_EQ(program.marker_position(), *c.found);
    }
    // The error stays 0 even where nothing was found: a missing marker is not a DOS error.
    EXPECT_EQ(program.TakeError(), 0);
    program.CloseProgram();
  }
}

TEST_F(ProgramFileTest, TheMarkerNearestTheEndWinsWithinTheLastWindowTheFirst) {
  // The last window covers bytes 15904 to 19999. It holds the markers at 16000 and 19000, and the
  // forward search inside it meets 16000 first. The marker at 1000 lies in a window that is never
  // read.
  std::string image = Image(20000, 1000);
  image.replace(16000, 9, MarkerText());  // both in the last window
  image.replace(19000, 9, MarkerText());
  WriteHostFile(Host("BBS/uld"), image);
  ProgramFile program;
  ASSERT_TRUE(program.OpenProgram(Host("BBS/uld"), common::ConfigMarker()));
  EXPECT_EQ(program.marker_position(), 16000u);
}

TEST_F(ProgramFileTest, AReadOnlyOrMissingFileCannotBeOpened) {
  WriteHostFile(Host("BBS/uld"), Image(2000, 100));
  SetHostMode(Host("BBS/uld"), 0444);
  ProgramFile program;
  EXPECT_FALSE(program.OpenProgram(Host("BBS/uld"), common::ConfigMarker()));
  // DOS error 5 is access denied; the missing file below gives 2, file not found.
  EXPECT_EQ(program.TakeError(), 5);
  EXPECT_EQ(program.TakeError(), 0);  // reading clears it
  ProgramFile missing;
  EXPECT_FALSE(missing.OpenProgram(Host("BBS/NONE"), common::ConfigMarker()));
  EXPECT_EQ(missing.TakeError(), 2);
}

TEST_F(ProgramFileTest, ReadsAndWritesTheWholeBlockInPlace) {
  std::string image = Image(8000, 3000, FactoryBlock());
  WriteHostFile(Host("BBS/uld"), image);
  ProgramFile program;
  ASSERT_TRUE(program.OpenProgram(Host("BBS/uld"), common::ConfigMarker()));
  common::ConfigBlock block;
  ASSERT_TRUE(program.ReadConfigBlock(block));
  EXPECT_EQ(block.bytes(), common::ConfigBlock::Factory().bytes());
  block.SetBbsType(2);
  block.SetSwapPath("");
  ASSERT_TRUE(program.WriteConfigBlock(block));
  ASSERT_TRUE(program.CloseProgram());
  const std::string after = ReadHostFile(Host("BBS/uld"));
  // The lengths must agree before the parts are compared, since substr throws when it starts past
  // the end.
  ASSERT_EQ(after.size(), image.size());
  EXPECT_EQ(after.substr(0, 3000), image.substr(0, 3000));
  // The block ends at 3000 + 575 = 3575, and everything from there on must be unchanged.
  EXPECT_EQ(after.substr(3575), image.substr(3575));
  const auto bytes = block.bytes();
  EXPECT_EQ(after.substr(3000, 575), std::string(bytes.begin(), bytes.end()));
  // The bytes after the shortened text are left as they were.
  EXPECT_EQ(after[3000 + 90], '\0');
  // Offset 90 of the block is the count byte of the swap path, now 0, so the old text still starts
  // at offset 91.
  EXPECT_EQ(after.substr(3000 + 91, 3), "C:\\");
}

TEST_F(ProgramFileTest, ABlockCutShortCannotBeRead) {
  // The block would end at 3500 + 575 = 4075, but the file stops at 4000. The marker is whole, so
  // opening succeeds, and only 500 of the 575 bytes can be read.
  WriteHostFile(Host("BBS/uld"), Image(4000, 3500, FactoryBlock()));
  ProgramFile program;
  ASSERT_TRUE(program.OpenProgram(Host("BBS/uld"), common::ConfigMarker()));
  common::ConfigBlock block;
  EXPECT_FALSE(program.ReadConfigBlock(block));
}

class LocateProgramTest : public ::testing::Test, public InstallerFixture {
 protected:
  // Turns the flag and the output path into one optional value, so that a table can state "not
  // found" and a path in the same field.
  std::optional<std::string> Locate(const SearchPlaces& places) {
    std::string path;
    if (!LocateProgram(kProgramNames, places, path)) return std::nullopt;
    return path;
  }
};

TEST_F(LocateProgramTest, LooksInTheCurrentDirectoryThenItsOwnThenEachPathEntry) {
  MakeHostDir(Host("OWN"));
  MakeHostDir(Host("P1"));
  MakeHostDir(Host("P2"));
  MakeHostDir(Host("BBS/REL"));
  // Host places outside every drive: the installer needs no drive map to find the program.
  testing_support::ScopedTempDir outside;
  const std::string own = Host("OWN");
  const std::string path_list = Host("P1") + ":" + Host("P2");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // host paths, relative to the root of C: unless absolute
    SearchPlaces places;
    std::optional<std::string> found;
  };
  // The cases set the order of places against the order of names: OWN/ULD.EXE wins over P1/uld,
  // although uld wins over ULD.EXE within one directory. A file in the current directory is
  // reported as its bare name in the case it has on disk, such as uld.exe.
  const Case cases[] = {
      {"current directory", {"BBS/uld"}, {own, path_list}, "uld"},
      {"current directory, the DOS name in lower case",
       {"BBS/uld.exe"},
       {own, path_list},
       "uld.exe"},
      {"current directory, upper case", {"BBS/ULD"}, {own, path_list}, "ULD"},
      {"uld before ULD.EXE", {"BBS/ULD.EXE", "BBS/uld"}, {own, path_list}, "uld"},
      {"the current directory before its own",
       {"BBS/ULD.EXE", "OWN/uld"},
       {own, path_list},
       "ULD.EXE"},
      {"only in its own directory", {"OWN/uld"}, {own, path_list}, Host("OWN/uld")},
      {"its own directory before PATH",
       {"OWN/ULD.EXE", "P1/uld"},
       {own, path_list},
       Host("OWN/ULD.EXE")},
      {"the second PATH entry after an empty one",
       {"P2/uld"},
       {std::nullopt, ":" + Host("P2")},
       Host("P2/uld")},
      {"PATH in its order",
       {"P1/ULD.EXE", "P2/uld"},
       {std::nullopt, path_list},
       Host("P1/ULD.EXE")},
      {"a relative PATH entry", {"BBS/REL/uld"}, {std::nullopt, "REL"}, "REL/uld"},
      {"a PATH entry with a trailing slash",
       {"P1/uld"},
       {std::nullopt, Host("P1") + "/"},
       Host("P1/uld")},
      {"its own directory outside every drive",
       {outside / "uld"},
       {outside.path(), path_list},
       outside / "uld"},
      {"a PATH entry outside every drive",
       {outside / "ULD.EXE"},
       {own, "/nonexistent-uld-dir:" + outside.path()},
       outside / "ULD.EXE"},
      {"nowhere", {}, {own, path_list}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> made;
    for (const std::string& file : c.files) {
      // Files in the outside directory are given by absolute path and must not be placed under the
      // root of C: again.
      made.push_back(file.front() == '/' ? file : Host(file));
      WriteHostFile(made.back(), "x");
    }
    EXPECT_EQ(Locate(c.places), c.found);
    // A file left behind would be found by later cases; BBS/uld, for one, is looked for before all
    // other places.
    for (const std::string& file : made) std::remove(file.c_str());
  }
}

TEST_F(LocateProgramTest, ADirectoryNamedUldIsNoProgram) {
  // Both names are taken by directories in the first place searched, so the search must pass over
  // them and go on to the installer's own directory.
  MakeHostDir(Host("BBS/uld"));
  MakeHostDir(Host("BBS/ULD.EXE"));
  MakeHostDir(Host("OWN"));
  WriteHostFile(Host("OWN/uld"), "x");
  EXPECT_EQ(Locate(SearchPlaces{Host("OWN"), ""}), Host("OWN/uld"));
}

TEST_F(LocateProgramTest, AnEmptyNameIsNeverFound) {
  const std::string_view names[] = {""};
  std::string path;
  // The same existing directory serves as own directory and as PATH entry, so an empty name joined
  // to it would name something that exists, though not a file.
  EXPECT_FALSE(LocateProgram(names, SearchPlaces{Host("BBS"), Host("BBS")}, path));
}

// The whole run on a program file in C:\BBS, the current directory.
class PatchProgramTest : public ::testing::Test, public InstallerFixture {
 protected:
  PatchProgramTest() {
    // These are the directories and files that AnswerAll names. FILEDOOR.UPD is not created, and
    // the complete run shows that its answer is accepted all the same.
    MakeHostDir(Host("FD"));
    MakeHostDir(Host("BIM"));
    WriteHostFile(Host("FD/FILEDOOR.CFG"), "cfg");
    WriteHostFile(Host("BIM/BIMODEM.COM"), "com");
    WriteHostFile(Host("BIM/BIMODEM.CFG"), "cfg");
    // The block at 21000 lies in the third window from the end, which covers 17730 to 21826, so
    // whole runs also go through the backward search.
    image = Image(30000, 21000, FactoryBlock());
  }

  // The old time stamp gives away a rewrite even when the bytes come out the same. Installing is
  // separate from the constructor because some tests need other content or another directory.
  void InstallImage() {
    WriteHostFile(Host("BBS/uld"), image);
    SetHostMtime(Host("BBS/uld"), 631152000);  // 1 January 1990
  }
  // Answers for Remote Access that change every value field.
  void AnswerAll(const std::string& last = "3\r") {
    // These ten answers and `last` make eleven. The final one is a parameter so that a test can
    // abandon the run after all the others were accepted.
    for (const char* keys :
         {"2\r", "\r", "C:\\FD\\FILEDOOR.UPD\r", "C:\\FD\\FILEDOOR.CFG\r", "C:\\BIM\\BIMODEM.COM\r",
          "C:\\BIM\\BIMODEM.CFG\r", "C:\\FD\\FILEDOOR.CFG\r", "N\r", "N\r", "C\r"}) {
      keyboard.Answer(keys);
    }
    keyboard.Answer(last);
  }
  std::optional<int> Run() {
    // PatchProgram never returns, so it runs inside EndsWith, which hands back the exit code. With
    // no own directory and an empty PATH only the current directory is searched, and a uld
    // installed on the test machine cannot be picked up.
    return EndsWith([&] { PatchProgram(installer, SearchPlaces{std::nullopt, ""}); });
  }

  std::string image;
};

TEST_F(PatchProgramTest, ACompleteRunChangesOnlyTheValueBytesOfTheBlock) {
  InstallImage();
  AnswerAll();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keyboard.messages.empty());
  const std::string after = ReadHostFile(Host("BBS/uld"));
  ASSERT_EQ(after.size(), image.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Only bytes 21009 to 21574 may differ. The nine marker bytes before them are still compared,
    // because without them the installer could not find the block a second time.
    if (i >= 21000 + 9 && i < 21000 + 575) continue;
    ASSERT_EQ(after[i], image[i]) << "byte " << i;
  }
  common::ConfigBlock::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(after[21000 + i]);
  const auto block = common::ConfigBlock::FromBytes(bytes);
  EXPECT_EQ(block.BbsType(), 2);
  EXPECT_EQ(block.QuickBbsPath(), "");
  EXPECT_EQ(block.SwapPath(), "C:\\");
  EXPECT_EQ(block.FileDoorUpdFile(), "C:\\FD\\FILEDOOR.UPD");
  EXPECT_EQ(block.FileDoorCfgFile(), "C:\\FD\\FILEDOOR.CFG");
  EXPECT_EQ(block.IncludeFile(), "C:\\FD\\FILEDOOR.CFG");
  EXPECT_EQ(block.FossilPort(), 3);
  EXPECT_FALSE(block.LocalShell());
  EXPECT_EQ(block.VerifyFiles(), 'N');
  EXPECT_EQ(block.UserInfoMode(), 'C');
  // The message box is gone and the cursor waits below the question box.
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_row(), 21);
  EXPECT_TRUE(screen.cursor_visible());
}

TEST_F(PatchProgramTest, EscAtTheLastQuestionLeavesTheFileAsItWas) {
  InstallImage();
  // Esc takes the place of the eleventh answer. The ten before it were accepted, so this shows
  // that they changed nothing in the file.
  AnswerAll("\x1b");
  EXPECT_EQ(Run(), 16);
  EXPECT_EQ(keyboard.answers_taken, 11);
  EXPECT_EQ(keyboard.messages, (Messages{{"ULDCFG aborted, no changes made !", 0x0C}}));
  EXPECT_EQ(ReadHostFile(Host("BBS/uld")), image);
  // The unchanged time shows that the file was not even rewritten with equal bytes.
  EXPECT_EQ(HostMtime(Host("BBS/uld")), 631152000);
}

TEST_F(PatchProgramTest, FailuresBeforeTheFirstQuestion) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool read_only;
    const char* message;
  };
  // A read-only file and a missing marker give the same message, since OpenProgram answers false
  // for both. A marker at offset 0 opens but is refused by its position. In the last case the
  // marker at 21000 is whole, but only 100 of the 575 bytes follow from there to the end.
  const Case cases[] = {
      {"no program file", std::nullopt, false, "ULD.EXE not found on DOS path"},
      {"read-only", Image(30000, 21000, FactoryBlock()), true,
       "I/O error on ULD.EXE or trashed EXE file"},
      {"no marker", Image(30000), false, "I/O error on ULD.EXE or trashed EXE file"},
      {"marker at offset 0", Image(3000, 0, FactoryBlock()), false, "Object error on ULD.EXE"},
      {"block cut short", Image(21100, 21000), false, "I/O error while reading ULD.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    // Removing the file also clears the read-only mode that an earlier case left on it, which
    // could stop the next write.
    std::remove(Host("BBS/uld").c_str());
    if (c.content) WriteHostFile(Host("BBS/uld"), *c.content);
    if (c.read_only) SetHostMode(Host("BBS/uld"), 0444);
    // An answer is waiting, so a question asked by mistake would take it and show up in the count
    // below.
    keyboard.Answer("2\r");
    EXPECT_EQ(Run(), 16);
    EXPECT_EQ(keyboard.messages, (Messages{{c.message, 0x0C}}));
    EXPECT_EQ(keyboard.answers_taken, 0);  // no question was asked
    if (c.content) {
      EXPECT_EQ(ReadHostFile(Host("BBS/uld")), *c.content);
    }
    EXPECT_EQ(screen.Text(3, 15, 11), "           ");
  }
}

TEST_F(PatchProgramTest, AProgramOutsideEveryDriveIsPatchedFromThere) {
  testing_support::ScopedTempDir elsewhere;
  WriteHostFile(elsewhere / "uld", image);
  // An unusual mode is used so that a new file created with default permissions would be noticed.
  SetHostMode(elsewhere / "uld", 0751);
  testing_support::ScopedCwd cwd(elsewhere.path());
  AnswerAll();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keyboard.messages.empty());
  const std::string after = ReadHostFile(elsewhere / "uld");
  ASSERT_EQ(after.size(), image.size());
  EXPECT_EQ(after[21000 + 1], image[21000 + 1]);              // the marker stays
  EXPECT_EQ(static_cast<std::uint8_t>(after[21000 + 9]), 2);  // BbsType
  // The patched program is a new file renamed over the old one, so its mode has to be carried
  // over. The mask drops the file type bits.
  EXPECT_EQ(testing_support::HostMode(elsewhere / "uld") & 07777, 0751u);
}

TEST_F(PatchProgramTest, TheNoteOnTheDriveMapGoesWithTheFirstMessage) {
  struct Case {
    const char* name;
    bool map_drive;  // ULD_DRIVE_C set (the fixture's map), or no ULD_DRIVE_* at all
    bool on_drive;   // the working directory lies on a mapped drive
    std::string note;
  };
  testing_support::ScopedTempDir elsewhere;
  const Case cases[] = {
      {"mapped, on a drive", true, true, ""},
      {"mapped, on no drive", true, false, "Not on a mapped drive: answers need a drive letter"},
      {"nothing mapped", false, true, "No ULD_DRIVE_<L> set: paths are checked as C: = /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedEnv drive_c("ULD_DRIVE_C", c.map_drive ? root.path().c_str() : nullptr);
    // The optional changes the working directory only in the case that needs it and restores it at
    // the end of each turn, before the next case starts.
    std::optional<testing_support::ScopedCwd> cwd;
    if (!c.on_drive) cwd.emplace(elsewhere.path());
    Start();
    installer.NoteDriveMap();
    // The longest note has exactly 50 characters, so this width reads each note whole.
    std::string line = screen.Text(installer::kMessageColumn, installer::kMessageRow, 50);
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and equals the empty note.
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, c.note);
    if (!c.note.empty()) {
      EXPECT_EQ(screen.At(installer::kMessageColumn, installer::kMessageRow).attr, 0x0E);
    }
    // A message takes the whole line: nothing of the note is left beside it.
    installer.ShowMessage("File not found", 0x0E);
    EXPECT_EQ(keyboard.messages.back().text, "File not found");
    // "File not found" has 14 characters, so after a note of 50 the last 36 would remain if only
    // the message's own cells were cleared.
    EXPECT_EQ(screen.Text(installer::kMessageColumn, installer::kMessageRow, 50),
              std::string(50, ' '));
  }
}

// A packaged door is never patched: the package's next upgrade would undo it for every node.
TEST(PackagedProgram, OnlyFilesUnderUsrOutsideUsrLocalArePackaged) {
  // The last two paths contain similar text but do not start with /usr/, so the test must look at
  // the beginning of the path and at the slash after usr.
  const std::pair<const char*, bool> cases[] = {
      {"/usr/bin/uld", true},  {"/usr/lib/uld/uld", true}, {"/usr/local/bin/uld", false},
      {"/srv/bbs/uld", false}, {"/usrlocal/uld", false},   {"/home/sysop/usr/bin/uld", false},
  };
  for (const auto& [path, packaged] : cases) EXPECT_EQ(IsPackagedProgram(path), packaged) << path;
}

}  // namespace
}  // namespace installer
