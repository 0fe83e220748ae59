/*
 * Asks for the settings one after another and stores the accepted answers in the settings block in
 * memory. A question takes its row from the installer, offers the block's present value for
 * editing and repeats until the answer passes its check; only then does the setter run. Shared
 * loops serve directories, existing files and single letters, while the BBS type, the update file
 * and the port have code of their own. The BBS type has to be settled first, because it decides
 * whether the QuickBBS path is asked for at all.
 */
#include "installer/dialogue.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/bbs_kinds.h"
#include "common/text.h"
#include "platform/files/paths.h"

namespace installer {
namespace {

constexpr std::size_t kPathFieldMax = 68;  // room for the backslash that is added
constexpr std::size_t kFileFieldMax = 79;
// Columns shown, not characters accepted: a field that starts at column 54 ends at column 78,
// while its text may run to 68 or 79 characters.
constexpr int kNameFieldWidth = 25;

// `step` is handed to NextRow, so 1 puts a line directly below the one before and 2 leaves an
// empty row between them.
struct ExplanationLine {
  std::uint8_t step;
  std::uint8_t colour;
  std::string_view text;
};

constexpr ExplanationLine kBbsTypeExplanation[] = {
    {2, kColourFrame, "You now can select the type of BBS you run ULD on. Currently there"},
    {1, kColourFrame, "are two types supported. Type 1 takes a QuickBBS <tm> BBS in mind "},
    {1, kColourFrame, "and type 2 a Remote Access <tm> system.                            "},
    {1, kColourCheck, "NOTE : Use <ESC> to abort installation and read documentation !!   "},
};
// Then the kinds of common/bbs_kinds.h, one a line ("1 - QuickBBS <tm>"), each filled up with
// blanks to the longest; the first after this text, the others below it.
constexpr std::string_view kBbsTypeListTitle = "You can enter the following types:  ";

constexpr std::string_view kPromptBbsType = "Type of BBS ULD will assume                      : ";
constexpr std::string_view kPromptQuickBbsPath =
    "Enter path for QuickBBS master directory         : ";
constexpr std::string_view kPromptSwapPath = "Path used for swap-file (empty->no swapping)     : ";
constexpr std::string_view kPromptFileDoorUpdFile =
    "Path & name of FileDoor <tm> FILEDOOR.UPD file   : ";
constexpr std::string_view kPromptFileDoorCfgFile =
    "Path & name of FileDoor <tm> control file        : ";
constexpr std::string_view kPromptBimodemProgram =
    "Path & name of Bimodem <tm> program file         : ";
constexpr std::string_view kPromptBimodemCfgFile =
    "Path & name of Bimodem <tm> configuration file   : ";
constexpr std::string_view kPromptIncludeFile =
    "Path & name of included file (empty->no include) : ";
constexpr std::string_view kPromptLocalShell =
    "Do you want a shell when LOCAL mode        [Y/N] : ";
constexpr std::string_view kPromptVerifyFiles =
    "Do you want files to be verified           [Y/N] : ";
constexpr std::string_view kPromptUserInfoMode =
    "[F]ull, [C]ondensed or [N]o user info    [F/C/N] : ";
constexpr std::string_view kPromptFossilPort =
    "Fossil port to use (-1 lets ULD sort it out)     : ";

// The field follows its prompt directly, so equal lengths keep the fields in one column: 3 + 51 =
// 54. A prompt of another length stops the build here.
static_assert(kPromptBbsType.size() == 51 && kPromptQuickBbsPath.size() == 51 &&
              kPromptSwapPath.size() == 51 && kPromptFileDoorUpdFile.size() == 51 &&
              kPromptFileDoorCfgFile.size() == 51 && kPromptBimodemProgram.size() == 51 &&
              kPromptBimodemCfgFile.size() == 51 && kPromptIncludeFile.size() == 51 &&
              kPromptLocalShell.size() == 51 && kPromptVerifyFiles.size() == 51 &&
              kPromptUserInfoMode.size() == 51 && kPromptFossilPort.size() == 51);

constexpr std::string_view kPathWithoutName = "Path supplied but no filename";

// The callers go on to check or store the text without looking at the exit again, so they rely on
// StopInstaller ending the program for an abandoned field.
void StopIfQuit(Installer& installer, FieldExit exit) {
  if (exit == FieldExit::kQuit) installer.StopInstaller(kAbortMessage);
}

// `text` goes in as the value first shown and comes out as the edited answer. A caller that loops
// therefore offers the refused answer for correction, unless it changes `text` in between.
std::string EditText(Installer& installer, std::string_view prompt, std::uint16_t row,
                     std::size_t max_length, int width, std::string& text) {
  StopIfQuit(installer,
             installer.editor().EditText(prompt, row, kPromptColumn, max_length, width, text));
  return text;
}

// Questions 2 and 3: a directory, completed with a backslash, that must exist; with
// `empty_allowed` an empty answer is taken at once.
std::string AskDirectory(Installer& installer, std::string_view prompt, std::string value,
                         bool empty_allowed) {
  std::uint16_t row = installer.NextRow(2);
  for (;;) {
    EditText(installer, prompt, row, kPathFieldMax, kNameFieldWidth, value);
    // This has to come before the existence check, which refuses an empty path; otherwise "no
    // swapping" could not be answered.
    if (value.empty() && empty_allowed) return value;
    // The completed form replaces the typed one before the check, so a refused C:\NOPE is offered
    // again as C:\NOPE\.
    value = platform::WithTrailingSeparator(value);
    if (installer.CheckPathAvailable(value)) return value;
    // Step 0 keeps the repeated question on its row; a step of 2 here would move it down with
    // every refusal.
    row = installer.NextRow(0);
  }
}

// Questions 5 to 8: the name of an existing file; with `empty_allowed` also an empty answer.
std::string AskExistingFile(Installer& installer, std::string_view prompt, std::uint8_t step,
                            std::string value, bool empty_allowed) {
  // `step` differs between callers: 1 for a file that belongs with the question above it, 2 for
  // the start of a new group.
  std::uint16_t row = installer.NextRow(step);
  for (;;) {
    EditText(installer, prompt, row, kFileFieldMax, kNameFieldWidth, value);
    // Without `empty_allowed` an empty answer falls through to CheckFileExists and is refused
    // there like a missing file.
    if (value.empty() && empty_allowed) return value;
    if (installer.CheckFileExists(value)) return value;
    row = installer.NextRow(0);
  }
}

// Questions 9 to 11: one of the letters in `accepted`, exactly; anything else is asked again
// without a word.
char AskLetter(Installer& installer, std::string_view prompt, char current,
               std::string_view accepted) {
  std::uint16_t row = installer.NextRow(2);
  // The stored character is offered even if it is not among `accepted`; Enter alone then fails the
  // test below and the question is repeated.
  std::string value(1, current);
  for (;;) {
    EditText(installer, prompt, row, 1, 1, value);
    // The size test comes first because an emptied field has no value[0] to look up. The
    // comparison is by exact character, so "y" is refused where "YN" is accepted.
    if (value.size() == 1 && accepted.find(value[0]) != std::string_view::npos) return value[0];
    row = installer.NextRow(0);
  }
}

}  // namespace

void AskBbsType(Installer& installer, common::ConfigBlock& block) {
  for (const ExplanationLine& line : kBbsTypeExplanation) {
    installer.screen().WriteAt(kPromptColumn, installer.NextRow(line.step), line.text, line.colour);
  }
  auto kind_line = [](const common::BbsKindEntry& kind) {
    return std::to_string(kind.type) + " - " + std::string(kind.name);
  };
  // One pass over the table finds both the longest line and the range of types, so the list and
  // the accepted numbers follow the table. "1 - QuickBBS <tm>" has 17 characters and "2 - Remote
  // Access <tm>" 22, so the first is filled up with five blanks.
  std::size_t width = 0;
  std::int32_t lowest = common::kBbsKinds[0].type;
  std::int32_t highest = lowest;
  for (const common::BbsKindEntry& kind : common::kBbsKinds) {
    width = std::max(width, kind_line(kind).size());
    lowest = std::min<std::int32_t>(lowest, kind.type);
    highest = std::max<std::int32_t>(highest, kind.type);
  }
  bool first = true;
  for (const common::BbsKindEntry& kind : common::kBbsKinds) {
    // Later lines start with as many blanks as the title has characters, 36, which puts their
    // numbers under the first one.
    const std::string lead =
        first ? std::string(kBbsTypeListTitle) : std::string(kBbsTypeListTitle.size(), ' ');
    installer.screen().WriteAt(kPromptColumn, installer.NextRow(first ? 2 : 1),
                               lead + common::PadRight(kind_line(kind), width), kColourTitle);
    first = false;
  }
  const std::uint16_t row = installer.NextRow(2);
  std::int32_t type = block.BbsType();
  // The field holds one character, so the types in the table must stay single digits. A stored
  // value outside the range, such as the factory's 0, is shown but not accepted by Enter.
  StopIfQuit(installer, installer.editor().EditNumber(kPromptBbsType, row, kPromptColumn, 1, lowest,
                                                      highest, type));
  block.SetBbsType(static_cast<std::uint8_t>(type));
}

void AskQuickBbsPath(Installer& installer, common::ConfigBlock& block) {
  const common::BbsKindEntry* kind = common::FindBbsKind(block.BbsType());
  // An unknown type is treated like one without a master directory. Leaving before NextRow uses up
  // no row, so the next question moves up into this place.
  if (kind == nullptr || !common::UsesMasterDirectory(*kind)) {
    block.SetQuickBbsPath("");
    return;
  }
  block.SetQuickBbsPath(AskDirectory(installer, kPromptQuickBbsPath, block.QuickBbsPath(),
                                     /*empty_allowed=*/false));
}

void AskSwapPath(Installer& installer, common::ConfigBlock& block) {
  block.SetSwapPath(
      AskDirectory(installer, kPromptSwapPath, block.SwapPath(), /*empty_allowed=*/true));
}

void AskFileDoorUpdFile(Installer& installer, common::ConfigBlock& block) {
  std::uint16_t row = installer.NextRow(2);
  std::string value = block.FileDoorUpdFile();
  for (;;) {
    EditText(installer, kPromptFileDoorUpdFile, row, kFileFieldMax, kNameFieldWidth, value);
    // A directory is tested for first: C:\QUICKBBS has an existing parent and would otherwise pass
    // as a file name.
    if (IsDirectory(value)) {
      installer.ShowMessage(kPathWithoutName, kColourCheck);
      // Only this refusal empties the field; after a missing directory the answer stays for
      // correction. A bare F.UPD ends up in that second case, since it has no directory part to
      // find.
      value.clear();
    } else if (installer.CheckPathAvailable(DirectoryPart(value))) {
      break;
    }
    row = installer.NextRow(0);
  }
  block.SetFileDoorUpdFile(value);
}

void AskFileDoorCfgFile(Installer& installer, common::ConfigBlock& block) {
  block.SetFileDoorCfgFile(AskExistingFile(installer, kPromptFileDoorCfgFile, 1,
                                           block.FileDoorCfgFile(), /*empty_allowed=*/false));
}

void AskBimodemProgram(Installer& installer, common::ConfigBlock& block) {
  block.SetBimodemProgram(AskExistingFile(installer, kPromptBimodemProgram, 2,
                                          block.BimodemProgram(), /*empty_allowed=*/false));
}

void AskBimodemCfgFile(Installer& installer, common::ConfigBlock& block) {
  block.SetBimodemCfgFile(AskExistingFile(installer, kPromptBimodemCfgFile, 1,
                                          block.BimodemCfgFile(), /*empty_allowed=*/false));
}

void AskIncludeFile(Installer& installer, common::ConfigBlock& block) {
  block.SetIncludeFile(AskExistingFile(installer, kPromptIncludeFile, 2, block.IncludeFile(),
                                       /*empty_allowed=*/true));
}

void AskLocalShell(Installer& installer, common::ConfigBlock& block) {
  // The block keeps a yes or no here, so it is turned into a letter for the field and back again.
  // The next two questions store the letter itself.
  const char answer = AskLetter(installer, kPromptLocalShell, block.LocalShell() ? 'Y' : 'N', "YN");
  block.SetLocalShell(answer == 'Y');
}

void AskVerifyFiles(Installer& installer, common::ConfigBlock& block) {
  block.SetVerifyFiles(AskLetter(installer, kPromptVerifyFiles, block.VerifyFiles(), "YN"));
}

void AskUserInfoMode(Installer& installer, common::ConfigBlock& block) {
  block.SetUserInfoMode(AskLetter(installer, kPromptUserInfoMode, block.UserInfoMode(), "FCN"));
}

void AskFossilPort(Installer& installer, common::ConfigBlock& block) {
  const std::uint16_t row = installer.NextRow(2);
  std::int32_t port = block.FossilPort();
  StopIfQuit(installer,
             installer.editor().EditNumber(kPromptFossilPort, row, kPromptColumn, 2, -1, 8, port));
  block.SetFossilPort(static_cast<std::int16_t>(port));
}

void RunDialogue(Installer& installer, common::ConfigBlock& block) {
  AskBbsType(installer, block);
  AskQuickBbsPath(installer, block);
  AskSwapPath(installer, block);
  AskFileDoorUpdFile(installer, block);
  AskFileDoorCfgFile(installer, block);
  AskBimodemProgram(installer, block);
  AskBimodemCfgFile(installer, block);
  AskIncludeFile(installer, block);
  AskLocalShell(installer, block);
  AskVerifyFiles(installer, block);
  AskUserInfoMode(installer, block);
  AskFossilPort(installer, block);
}

}  // namespace installer
