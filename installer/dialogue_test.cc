/*
 * Runs the questions against a scripted keyboard and a recorded screen, then compares the settings
 * block, the rows used, the messages and the tones. Answers are queued before a question starts,
 * because it keeps reading until one is accepted. The table tests clear the keyboard and redraw
 * the screen for each case, which puts the first row back where it was. The last tests run the
 * whole dialogue, once to its end and once for each question that Esc can abandon.
 */
#include "installer/dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "tests/support/door_fixture.h"
#include "tests/support/installer_fixture.h"

namespace installer {
namespace {

using testing_support::AnswerKeyboard;
using testing_support::EndsWith;
using testing_support::InstallerFixture;
using testing_support::MakeHostDir;
using testing_support::Tone;
using testing_support::WriteHostFile;
using Message = AnswerKeyboard::Message;
using Messages = std::vector<Message>;

// Prompts start at column 3 and take 51 columns. Columns count from 1, so the same place in a
// recorded line is index 53.
constexpr int kFieldColumn = 54;
// Each message is paired with its colour attribute: 0x0E, yellow on black, for a refused answer
// and 0x0C, light red, for the abort.
const Message kPathNotAvailable{"Path not available", 0x0E};
const Message kFileNotFound{"File not found", 0x0E};
const Message kNoFilename{"Path supplied but no filename", 0x0E};
const Message kAborted{"ULDCFG aborted, no changes made !", 0x0C};
// The first tone goes with a number out of range; the second sounds twice when Ctrl-C abandons a
// field.
const Tone kErrorTone{700, 100};
const Tone kBeep{200, 300};
// Keys that empty a field whatever it shows: a character replaces it, Backspace takes it away.
const std::string kEmpty = "x\b";

// Gives each test a settings block with factory values and a small disk. The disk has no
// FILEDOOR.UPD, so the update file question meets a file that does not exist yet.
class DialogueTest : public ::testing::Test, public InstallerFixture {
 protected:
  DialogueTest() : block(common::ConfigBlock::Factory()) {
    MakeHostDir(Host("QUICKBBS"));
    MakeHostDir(Host("FD"));
    MakeHostDir(Host("BIM"));
    WriteHostFile(Host("FD/FILEDOOR.CFG"), "cfg");
    WriteHostFile(Host("BIM/BIMODEM.COM"), "com");
    WriteHostFile(Host("BIM/BIMODEM.CFG"), "cfg");
    WriteHostFile(Host("BIM/INCLUDE.TXT"), "inc");
    Start();
  }

  // Runs one question; the exit code when it ended the program.
  std::optional<int> Ask(void (*question)(Installer&, common::ConfigBlock&)) {
    // No value means that the question returned by itself. Changes it made to `block` can be
    // checked in both cases.
    return EndsWith([&] { question(installer, block); });
  }
  // Each string holds the keys for one pass through a field, with the key that leaves it at the
  // end. A refused answer uses up one string and its repetition takes the next.
  void Answers(const std::vector<std::string>& answers) {
    for (const std::string& keys : answers) keyboard.Answer(keys);
  }
  // The field's columns on `row`.
  std::string Field(int row, int width) const { return screen.Text(kFieldColumn, row, width); }

  common::ConfigBlock block;
};

TEST_F(DialogueTest, BbsTypeExplainsThenRefusesTheFactoryZeroUntilOneOrTwo) {
  // The factory type 0 lies outside 1 to 2, so Enter alone is refused and the second string
  // answers the repeated question.
  Answers({"\r", "2\r"});
  EXPECT_EQ(Ask(&AskBbsType), std::nullopt);
  EXPECT_EQ(block.BbsType(), 2);
  struct Line {
    int row;
    std::uint8_t attr;
    std::string text;
  };
  // The rows follow from the steps: the text starts at 7 and runs to 10, the list begins two rows
  // on at 12, and the question comes two below 13, at 15.
  const Line lines[] = {
      {7, 0x03, "You now can select the type of BBS you run ULD on. Currently there"},
      {8, 0x03, "are two types supported. Type 1 takes a QuickBBS <tm> BBS in mind "},
      {9, 0x03, "and type 2 a Remote Access <tm> system.                            "},
      {10, 0x0E, "NOTE : Use <ESC> to abort installation and read documentation !!   "},
      {12, 0x0B, "You can enter the following types:  1 - QuickBBS <tm>     "},
      {13, 0x0B, "                                    2 - Remote Access <tm>"},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.row);
    EXPECT_EQ(screen.Text(3, line.row, static_cast<int>(line.text.size())), line.text);
    EXPECT_EQ(screen.At(3, line.row).attr, line.attr);
    // The last column is checked as well because some lines end in blanks, which must carry the
    // line's colour too.
    EXPECT_EQ(screen.At(3 + static_cast<int>(line.text.size()) - 1, line.row).attr, line.attr);
  }
  // These are the rows skipped by a step of 2, compared over columns 2 to 79.
  for (int row : {6, 11, 14}) EXPECT_EQ(screen.Text(2, row, 78), std::string(78, ' ')) << row;
  // 52 columns take in the 51 of the prompt and the one digit of the field.
  EXPECT_EQ(screen.Text(3, 15, 52), "Type of BBS ULD will assume                      : 2");
  EXPECT_EQ(screen.At(3, 15).attr, 0x03);
  EXPECT_EQ(screen.At(kFieldColumn, 15).attr, 0x70);
  EXPECT_EQ(screen.At(kFieldColumn + 1, 15).attr, 0x07);  // one column wide
  EXPECT_EQ(keyboard.answer_rows, (std::vector<int>{15, 15}));
  EXPECT_EQ(Field(15, 1), "2");
  // answer_lines holds the row as it stood when an answer began, so this is the value offered
  // before any key was read.
  EXPECT_EQ(keyboard.answer_lines[0].substr(kFieldColumn - 1, 1), "0");  // the factory value
  EXPECT_EQ(tones, std::vector<Tone>{kErrorTone});
  EXPECT_TRUE(keyboard.messages.empty());
}

TEST_F(DialogueTest, RemoteAccessSkipsTheQuickBbsPathAndEmptiesIt) {
  // There are two answers for three calls: the path question must read none, or it would take the
  // Enter meant for the swap path.
  Answers({"2\r", "\r"});
  EXPECT_EQ(Ask(&AskBbsType), std::nullopt);
  EXPECT_EQ(Ask(&AskQuickBbsPath), std::nullopt);
  EXPECT_EQ(Ask(&AskSwapPath), std::nullopt);
  EXPECT_EQ(block.QuickBbsPath(), "");
  // The swap path lands on 17, two below the type. A skipped question that still took a row would
  // push it to 19.
  EXPECT_EQ(keyboard.answer_rows, (std::vector<int>{15, 17}));
  EXPECT_EQ(screen.Text(2, 16, 78), std::string(78, ' '));
  EXPECT_EQ(screen.Text(3, 17, 51), "Path used for swap-file (empty->no swapping)     : ");
  // Enter alone keeps the factory's swap path.
  EXPECT_EQ(block.SwapPath(), "C:\\");
}

// One row of the directory and update file tables. `fields_shown` needs one entry per answer, and
// `messages` one per refusal, in order.
struct DirectoryCase {
  const char* name;
  std::vector<std::string> answers;
  std::string stored;
  Messages messages;
  std::vector<std::string> fields_shown;  // the field when each answer began, trailing blanks cut
};

std::vector<std::string> FieldsShown(const std::vector<std::string>& lines) {
  std::vector<std::string> fields;
  for (const std::string& line : lines) {
    std::string field = line.substr(kFieldColumn - 1, 25);
    // For a blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased and "" is left.
    field.erase(field.find_last_not_of(' ') + 1);
    fields.push_back(field);
  }
  return fields;
}

TEST_F(DialogueTest, QuickBbsPathIsCompletedWithABackslashAndMustExist) {
  // The first field shown is the stored path and a second one is the refused answer after
  // completion: C:\NOPE comes back as C:\NOPE\. A bare drive gets no backslash, as "C:" and "D:"
  // show, and neither does an empty answer.
  const DirectoryCase cases[] = {
      {"a directory", {"C:\\QUICKBBS\r"}, "C:\\QUICKBBS\\", {}, {"C:\\QUICKBBS\\"}},
      {"the stored value kept", {"\r"}, "C:\\QUICKBBS\\", {}, {"C:\\QUICKBBS\\"}},
      {"the drive root", {"C:\\\r"}, "C:\\", {}, {"C:\\QUICKBBS\\"}},
      {"a bare drive", {"C:\r"}, "C:", {}, {"C:\\QUICKBBS\\"}},
      {"a host-style path", {"/QUICKBBS/\r"}, "/QUICKBBS/", {}, {"C:\\QUICKBBS\\"}},
      {"blanks around are trimmed", {" C:\\QUICKBBS \r"}, "C:\\QUICKBBS\\", {}, {"C:\\QUICKBBS\\"}},
      {"a missing directory is asked again, completed",
       {"C:\\NOPE\r", "C:\\QUICKBBS\r"},
       "C:\\QUICKBBS\\",
       {kPathNotAvailable},
       {"C:\\QUICKBBS\\", "C:\\NOPE\\"}},
      {"empty is refused",
       {kEmpty + "\r", "C:\\\r"},
       "C:\\",
       {kPathNotAvailable},
       {"C:\\QUICKBBS\\", ""}},
      {"a lone backslash is refused",
       {"\\\r", "C:\\\r"},
       "C:\\",
       {kPathNotAvailable},
       {"C:\\QUICKBBS\\", "\\"}},
      {"a missing drive", {"D:\r", "C:\r"}, "C:", {kPathNotAvailable}, {"C:\\QUICKBBS\\", "D:"}},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset and the redraw, answers and rows of the case before would carry over, and
    // the question would not start on row 7 again.
    keyboard.Reset();
    installer.DrawScreen();
    // The factory type 0 would make the question return without asking, leaving the answers
    // unread.
    block.SetBbsType(1);
    block.SetQuickBbsPath("C:\\QUICKBBS\\");
    Answers(c.answers);
    EXPECT_EQ(Ask(&AskQuickBbsPath), std::nullopt);
    EXPECT_EQ(block.QuickBbsPath(), c.stored);
    EXPECT_EQ(keyboard.messages, c.messages);
    // Checks two things at once: the question was asked once per answer, and each time on row 7.
    EXPECT_EQ(keyboard.answer_rows, std::vector<int>(c.answers.size(), 7));
    EXPECT_EQ(FieldsShown(keyboard.answer_lines), c.fields_shown);
    EXPECT_EQ(screen.Text(3, 7, 51), "Enter path for QuickBBS master directory         : ");
  }
}

TEST_F(DialogueTest, SwapPathTakesAnEmptyAnswerAtOnce) {
  const DirectoryCase cases[] = {
      {"empty", {kEmpty + "\r"}, "", {}, {"C:\\"}},
      {"a directory", {"C:\\QUICKBBS\r"}, "C:\\QUICKBBS\\", {}, {"C:\\"}},
      {"a missing directory",
       {"C:\\NOPE\\\r", kEmpty + "\r"},
       "",
       {kPathNotAvailable},
       {"C:\\", "C:\\NOPE\\"}},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    installer.DrawScreen();
    block.SetSwapPath("C:\\");
    Answers(c.answers);
    EXPECT_EQ(Ask(&AskSwapPath), std::nullopt);
    EXPECT_EQ(block.SwapPath(), c.stored);
    EXPECT_EQ(keyboard.messages, c.messages);
    EXPECT_EQ(FieldsShown(keyboard.answer_lines), c.fields_shown);
  }
}

TEST_F(DialogueTest, FileDoorUpdFileNeedsADirectoryThatExistsNotTheFile) {
  const std::string start = "C:\\QUICKBBS\\FILEDOOR.UPD";
  // A directory comes back as an empty field, a missing directory with its text intact. An
  // existing file is accepted too, and C:F.UPD passes because its directory part is the bare
  // drive.
  const DirectoryCase cases[] = {
      {"a new file in an existing directory", {"\r"}, start, {}, {"C:\\QUICKBBS\\FILEDOOR.UPD"}},
      {"an existing file", {"C:\\FD\\FILEDOOR.CFG\r"}, "C:\\FD\\FILEDOOR.CFG", {}, {start}},
      {"a directory empties the field",
       {"C:\\QUICKBBS\r", "C:\\FD\\FILEDOOR.UPD\r"},
       "C:\\FD\\FILEDOOR.UPD",
       {kNoFilename},
       {start, ""}},
      {"a directory with a backslash",
       {"C:\\FD\\\r", "C:\\F.UPD\r"},
       "C:\\F.UPD",
       {kNoFilename},
       {start, ""}},
      {"a bare drive is a directory", {"C:\r", "C:F.UPD\r"}, "C:F.UPD", {kNoFilename}, {start, ""}},
      {"a missing directory keeps the answer",
       {"C:\\NOPE\\F.UPD\r", "C:\\F.UPD\r"},
       "C:\\F.UPD",
       {kPathNotAvailable},
       {start, "C:\\NOPE\\F.UPD"}},
      {"empty is refused",
       {kEmpty + "\r", "C:\\F.UPD\r"},
       "C:\\F.UPD",
       {kPathNotAvailable},
       {start, ""}},
      {"a bare name has no directory",
       {"F.UPD\r", "C:\\F.UPD\r"},
       "C:\\F.UPD",
       {kPathNotAvailable},
       {start, "F.UPD"}},
      {"a host-style path", {"/FD/FILEDOOR.UPD\r"}, "/FD/FILEDOOR.UPD", {}, {start}},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    installer.DrawScreen();
    // Restores the value that each case expects to see first, as the case before has stored its
    // own.
    block.SetFileDoorUpdFile(start);
    Answers(c.answers);
    EXPECT_EQ(Ask(&AskFileDoorUpdFile), std::nullopt);
    EXPECT_EQ(block.FileDoorUpdFile(), c.stored);
    EXPECT_EQ(keyboard.messages, c.messages);
    EXPECT_EQ(keyboard.answer_rows, std::vector<int>(c.answers.size(), 7));
    EXPECT_EQ(FieldsShown(keyboard.answer_lines), c.fields_shown);
  }
}

TEST_F(DialogueTest, FileQuestionsWantAnExistingFile) {
  struct Case {
    const char* name;
    void (*question)(Installer&, common::ConfigBlock&);
    std::vector<std::string> answers;
    // The getter is a pointer to member, so that one loop can check four different settings.
    std::string (common::ConfigBlock::*stored)() const;
    std::string expected;
    Messages messages;
  };
  // A directory, an empty answer and a missing name all give the same message. Only the include
  // file accepts an empty answer, and there Enter alone is enough because the factory value is
  // empty.
  const Case cases[] = {
      {"control file",
       &AskFileDoorCfgFile,
       {"C:\\FD\\FILEDOOR.CFG\r"},
       &common::ConfigBlock::FileDoorCfgFile,
       "C:\\FD\\FILEDOOR.CFG",
       {}},
      {"control file: a directory",
       &AskFileDoorCfgFile,
       {"C:\\FD\r", "C:\\FD\\FILEDOOR.CFG\r"},
       &common::ConfigBlock::FileDoorCfgFile,
       "C:\\FD\\FILEDOOR.CFG",
       {kFileNotFound}},
      {"control file: empty",
       &AskFileDoorCfgFile,
       {kEmpty + "\r", "C:\\FD\\FILEDOOR.CFG\r"},
       &common::ConfigBlock::FileDoorCfgFile,
       "C:\\FD\\FILEDOOR.CFG",
       {kFileNotFound}},
      {"program: missing",
       &AskBimodemProgram,
       {"C:\\BIM\\BIMODEM.EXE\r", "C:\\BIM\\BIMODEM.COM\r"},
       &common::ConfigBlock::BimodemProgram,
       "C:\\BIM\\BIMODEM.COM",
       {kFileNotFound}},
      {"program: case is kept",
       &AskBimodemProgram,
       {"c:\\bim\\bimodem.com\r"},
       &common::ConfigBlock::BimodemProgram,
       "c:\\bim\\bimodem.com",
       {}},
      {"Bimodem configuration",
       &AskBimodemCfgFile,
       {"C:\\BIM\\BIMODEM.CFG\r"},
       &common::ConfigBlock::BimodemCfgFile,
       "C:\\BIM\\BIMODEM.CFG",
       {}},
      {"include file: empty", &AskIncludeFile, {"\r"}, &common::ConfigBlock::IncludeFile, "", {}},
      {"include file: a file",
       &AskIncludeFile,
       {"C:\\BIM\\INCLUDE.TXT\r"},
       &common::ConfigBlock::IncludeFile,
       "C:\\BIM\\INCLUDE.TXT",
       {}},
      {"include file: missing",
       &AskIncludeFile,
       {"C:\\BIM\\NONE.TXT\r", kEmpty + "\r"},
       &common::ConfigBlock::IncludeFile,
       "",
       {kFileNotFound}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    installer.DrawScreen();
    // Starts from factory values so that a file stored by the case before is not offered as the
    // present answer.
    block = common::ConfigBlock::Factory();
    Answers(c.answers);
    EXPECT_EQ(Ask(c.question), std::nullopt);
    EXPECT_EQ((block.*c.stored)(), c.expected);
    EXPECT_EQ(keyboard.messages, c.messages);
    const std::size_t asked = keyboard.answer_rows.size();
    EXPECT_EQ(asked, c.answers.size());
    // Rows are compared with the first one instead of a fixed number, because the two
    // configuration files start one row down and the others two.
    for (std::size_t i = 1; i < asked; ++i) {
      EXPECT_EQ(keyboard.answer_rows[i], keyboard.answer_rows[0]);  // asked again on its row
    }
  }
}

// uldzm as the transfer program: installed on the host in lower case and without an extension
// (/usr/bin/uldzm), it is taken like any program under the DOS name the sysop types, and that
// name leads the door to the installed file.
TEST_F(DialogueTest, TheTransferProgramMayBeUldzmAsInstalledOnTheHost) {
  MakeHostDir(Host("USR"));
  MakeHostDir(Host("USR/bin"));
  WriteHostFile(Host("USR/bin/uldzm"), "uldzm");
  // The first answer is refused because the installed file has no extension; the second names it
  // exactly apart from case.
  Answers({"C:\\USR\\BIN\\ULDZM.EXE\r", "C:\\USR\\BIN\\ULDZM\r"});
  EXPECT_EQ(Ask(&AskBimodemProgram), std::nullopt);
  // The name is stored as typed, in capitals; only resolving it leads to the lower-case file on
  // the host.
  EXPECT_EQ(block.BimodemProgram(), "C:\\USR\\BIN\\ULDZM");
  EXPECT_EQ(keyboard.messages, Messages{kFileNotFound}) << "no extension is added";
  std::string host;
  ASSERT_TRUE(platform::ResolvePath(block.BimodemProgram(), host).ok());
  EXPECT_EQ(host, Host("USR/bin/uldzm"));
}

TEST_F(DialogueTest, LettersMustBeOneOfTheCapitalsAndAreAskedAgainSilently) {
  struct Case {
    const char* name;
    void (*question)(Installer&, common::ConfigBlock&);
    std::vector<std::string> answers;
    // Reads the raw byte of the block, because the settings are kept differently: the shell as 0
    // or 1, the other two as the letter's code. The lambdas below capture nothing and so convert
    // to this pointer.
    std::uint8_t (*stored)(const common::ConfigBlock&);
    std::uint8_t expected;
    const char* first_shown;
  };
  auto local_shell = [](const common::ConfigBlock& b) {
    return b.bytes()[common::kOffsetLocalShell];
  };
  auto verify = [](const common::ConfigBlock& b) { return b.bytes()[common::kOffsetVerifyFiles]; };
  auto info = [](const common::ConfigBlock& b) { return b.bytes()[common::kOffsetUserInfoMode]; };
  // Each question is tried with letters that it must refuse: lower case for the shell, X for the
  // file check, and for the user information a Y that the other two accept.
  const Case cases[] = {
      {"shell kept", &AskLocalShell, {"\r"}, local_shell, 1, "Y"},
      {"shell no", &AskLocalShell, {"N\r"}, local_shell, 0, "Y"},
      {"shell lower case refused", &AskLocalShell, {"y\r", "n\r", "Y\r"}, local_shell, 1, "Y"},
      {"shell empty refused", &AskLocalShell, {kEmpty + "\r", "N\r"}, local_shell, 0, "Y"},
      {"verify no", &AskVerifyFiles, {"N\r"}, verify, 'N', "Y"},
      {"verify other letter refused", &AskVerifyFiles, {"X\r", "Y\r"}, verify, 'Y', "Y"},
      {"info condensed", &AskUserInfoMode, {"C\r"}, info, 'C', "F"},
      {"info none", &AskUserInfoMode, {"N\r"}, info, 'N', "F"},
      {"info Y refused", &AskUserInfoMode, {"Y\r", "f\r", "F\r"}, info, 'F', "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.Reset();
    // Both refusals and accepted letters must be silent, so the list has to be empty before the
    // question runs.
    tones.clear();
    installer.DrawScreen();
    block = common::ConfigBlock::Factory();
    Answers(c.answers);
    EXPECT_EQ(Ask(c.question), std::nullopt);
    EXPECT_EQ(c.stored(block), c.expected);
    EXPECT_TRUE(keyboard.messages.empty());
    EXPECT_TRUE(tones.empty());
    EXPECT_EQ(keyboard.answer_rows, std::vector<int>(c.answers.size(), 7));
    // The blank after the letter shows that nothing else is offered beside it.
    EXPECT_EQ(keyboard.answer_lines[0].substr(kFieldColumn - 1, 2),
              std::string(c.first_shown) + " ");
  }
}

TEST_F(DialogueTest, LocalShellShowsNForAStoredZero) {
  block.SetLocalShell(false);
  // Enter alone has to be enough: the stored false is turned into an N, which is one of the
  // accepted letters.
  Answers({"\r"});
  EXPECT_EQ(Ask(&AskLocalShell), std::nullopt);
  EXPECT_EQ(keyboard.answer_lines[0].substr(kFieldColumn - 1, 1), "N");
  EXPECT_FALSE(block.LocalShell());
}

TEST_F(DialogueTest, AControlCharacterStoredInALetterShowsAsItsLetterInRed) {
  block.SetVerifyFiles('\0');
  // The stored zero byte is shown as "@", which is 0 + 64, but the answer itself stays a zero
  // byte. Enter is therefore refused and the second answer is needed.
  Answers({"\r", "Y\r"});
  EXPECT_EQ(Ask(&AskVerifyFiles), std::nullopt);
  EXPECT_EQ(keyboard.answer_lines[0].substr(kFieldColumn - 1, 1), "@");
  EXPECT_EQ(block.VerifyFiles(), 'Y');
}

TEST_F(DialogueTest, FossilPortRefusesOutOfRangeWithTheErrorBeep) {
  // 9 and -2 lie just outside the range on either side and 8 is its upper end, so two refusals and
  // two tones are expected.
  Answers({"9\r", "-2\r", "8\r"});
  EXPECT_EQ(Ask(&AskFossilPort), std::nullopt);
  EXPECT_EQ(block.FossilPort(), 8);
  EXPECT_EQ(tones, (std::vector<Tone>{kErrorTone, kErrorTone}));
  EXPECT_EQ(keyboard.answer_rows, (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(keyboard.answer_lines[0].substr(kFieldColumn - 1, 2), "-1");
  EXPECT_TRUE(keyboard.messages.empty());

  // The same block is used again without a redraw: first Enter alone must keep the stored 8, then
  // -1 is tried as the lower end.
  keyboard.Reset();
  Answers({"\r"});
  EXPECT_EQ(Ask(&AskFossilPort), std::nullopt);
  EXPECT_EQ(block.FossilPort(), 8);
  keyboard.Reset();
  Answers({"-1\r"});
  EXPECT_EQ(Ask(&AskFossilPort), std::nullopt);
  EXPECT_EQ(block.FossilPort(), -1);
}

// Valid answers to the twelve questions for QuickBBS.
std::vector<std::string> QuickBbsAnswers() {
  // The order must be that of RunDialogue, since the strings are handed out one by one. The swap
  // directory is not part of the fixture, so a test that uses these answers makes it first.
  return {"1\r",
          "C:\\QUICKBBS\r",
          "C:\\QUICKBBS\\SWAP\r",
          "C:\\FD\\FILEDOOR.UPD\r",
          "C:\\FD\\FILEDOOR.CFG\r",
          "C:\\BIM\\BIMODEM.COM\r",
          "C:\\BIM\\BIMODEM.CFG\r",
          "C:\\BIM\\INCLUDE.TXT\r",
          "N\r",
          "N\r",
          "C\r",
          "2\r"};
}

TEST_F(DialogueTest, RunDialogueAsksTheTwelveQuestionsAndKeepsOneEmptyLineWhileScrolling) {
  MakeHostDir(Host("QUICKBBS/SWAP"));
  Answers(QuickBbsAnswers());
  EXPECT_EQ(EndsWith([&] { RunDialogue(installer, block); }), std::nullopt);
  // Steps of 2 lead to 15, 17 and 19; the next would be 21, so the screen scrolls and the question
  // stays on 20, as do all that follow.
  EXPECT_EQ(keyboard.answer_rows,
            (std::vector<int>{15, 17, 19, 20, 20, 20, 20, 20, 20, 20, 20, 20}));
  EXPECT_EQ(block.BbsType(), 1);
  EXPECT_EQ(block.QuickBbsPath(), "C:\\QUICKBBS\\");
  EXPECT_EQ(block.SwapPath(), "C:\\QUICKBBS\\SWAP\\");
  EXPECT_EQ(block.FileDoorUpdFile(), "C:\\FD\\FILEDOOR.UPD");
  EXPECT_EQ(block.FileDoorCfgFile(), "C:\\FD\\FILEDOOR.CFG");
  EXPECT_EQ(block.BimodemProgram(), "C:\\BIM\\BIMODEM.COM");
  EXPECT_EQ(block.BimodemCfgFile(), "C:\\BIM\\BIMODEM.CFG");
  EXPECT_EQ(block.IncludeFile(), "C:\\BIM\\INCLUDE.TXT");
  EXPECT_FALSE(block.LocalShell());
  EXPECT_EQ(block.VerifyFiles(), 'N');
  EXPECT_EQ(block.UserInfoMode(), 'C');
  EXPECT_EQ(block.FossilPort(), 2);
  // All twelve answers were accepted the first time; a refusal would also have moved the later
  // answers to the wrong questions.
  EXPECT_TRUE(keyboard.messages.empty());
  EXPECT_FALSE(keyboard.ran_out);

  // Questions 5 and 7 come one row after the one before them, all others two.
  const std::string prompts[] = {
      "Path & name of FileDoor <tm> FILEDOOR.UPD file   : ",
      "Path & name of FileDoor <tm> control file        : ",
      "",
      "Path & name of Bimodem <tm> program file         : ",
      "Path & name of Bimodem <tm> configuration file   : ",
      "",
      "Path & name of included file (empty->no include) : ",
      "",
      "Do you want a shell when LOCAL mode        [Y/N] : ",
      "",
      "Do you want files to be verified           [Y/N] : ",
      "",
      "[F]ull, [C]ondensed or [N]o user info    [F/C/N] : ",
      "",
      "Fossil port to use (-1 lets ULD sort it out)     : ",
  };
  // After the update file question on row 20, the later steps add up to 1+2+1+2+2+2+2+2 = 14,
  // which scrolls its prompt up to row 6. The first three questions have left the box by then.
  for (int row = 6; row <= 20; ++row) {
    const std::string& prompt = prompts[row - 6];
    SCOPED_TRACE(row);
    if (prompt.empty()) {
      EXPECT_EQ(screen.Text(2, row, 78), std::string(78, ' '));
    } else {
      EXPECT_EQ(screen.Text(3, row, 51), prompt);
    }
  }
  EXPECT_EQ(screen.Text(kFieldColumn, 20, 2), "2 ");
}

TEST_F(DialogueTest, EscInAnyQuestionStopsWithTheAbortMessage) {
  MakeHostDir(Host("QUICKBBS/SWAP"));
  for (std::size_t question = 1; question <= 12; ++question) {
    SCOPED_TRACE(question);
    keyboard.Reset();
    installer.DrawScreen();
    block = common::ConfigBlock::Factory();
    std::vector<std::string> answers = QuickBbsAnswers();
    // Keeps valid answers for the questions before this one, none for the first, so that the keys
    // added next reach exactly the question under test.
    answers.resize(question - 1);
    // Two characters are typed before Esc, so a field that has already been changed is abandoned.
    answers.push_back("XY\x1b");
    Answers(answers);
    EXPECT_EQ(EndsWith([&] { RunDialogue(installer, block); }), kExitError);
    // One answer per question up to the abandoned one shows that nothing was asked after it.
    EXPECT_EQ(keyboard.answers_taken, static_cast<int>(question));
    EXPECT_EQ(keyboard.messages, Messages{kAborted});
    EXPECT_FALSE(keyboard.ran_out);
  }
}

TEST_F(DialogueTest, CtrlCInAFieldIsReadAsEsc) {
  // The byte 3 is what Ctrl-C sends. It needs no Enter after it, as it ends the field by itself.
  Answers({"\x03"});
  EXPECT_EQ(Ask(&AskBbsType), kExitError);
  EXPECT_EQ(keyboard.messages, Messages{kAborted});
  EXPECT_EQ(tones, (std::vector<Tone>{kBeep, kBeep}));
  // The type still has its factory value, because the program ends before the setter is reached.
  EXPECT_EQ(block.BbsType(), 0);
}

}  // namespace
}  // namespace installer
