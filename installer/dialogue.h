// The twelve questions of the installer, asked in a fixed order on the question box, each
// editing one field of the settings block read from the door's program file. An abandoned field
// (Esc) ends the program inside the question with "ULDCFG aborted, no changes made !"; nothing
// is written while the questions run.
//
// Every prompt is 51 characters long and written at column 3, so every field starts at column
// 54. A refused answer is asked again on the same row.
#pragma once

#include <string_view>

#include "common/config_block.h"
#include "installer/installer.h"

namespace installer {

inline constexpr std::string_view kAbortMessage = "ULDCFG aborted, no changes made !";
inline constexpr int kPromptColumn = 3;

// 1. Six lines of explanation, then BbsType as a number 1 to 2.
void AskBbsType(Installer& installer, common::ConfigBlock& block);
// 2. The QuickBBS master directory, only for BbsType 1 (otherwise it is emptied without a
// question); stored with a trailing backslash.
void AskQuickBbsPath(Installer& installer, common::ConfigBlock& block);
// 3. The swap directory, stored with a trailing backslash, or empty for no swapping.
void AskSwapPath(Installer& installer, common::ConfigBlock& block);
// 4. FileDoor's update file: its directory must exist, the file need not.
void AskFileDoorUpdFile(Installer& installer, common::ConfigBlock& block);
// 5. to 7. Files that must exist.
void AskFileDoorCfgFile(Installer& installer, common::ConfigBlock& block);
void AskBimodemProgram(Installer& installer, common::ConfigBlock& block);
void AskBimodemCfgFile(Installer& installer, common::ConfigBlock& block);
// 8. The file added to every send list: empty, or an existing file.
void AskIncludeFile(Installer& installer, common::ConfigBlock& block);
// 9. to 11. One capital letter each.
void AskLocalShell(Installer& installer, common::ConfigBlock& block);
void AskVerifyFiles(Installer& installer, common::ConfigBlock& block);
void AskUserInfoMode(Installer& installer, common::ConfigBlock& block);
// 12. The FOSSIL port, -1 to 8.
void AskFossilPort(Installer& installer, common::ConfigBlock& block);

// The twelve questions in order; returns when all are answered.
void RunDialogue(Installer& installer, common::ConfigBlock& block);

}  // namespace installer
