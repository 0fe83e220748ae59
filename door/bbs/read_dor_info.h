// DORINFO1.DEF, the BBS's drop file of 12 text lines (drop_files.h says where it lies).
#pragma once

namespace door {

class Door;

// Reads TimeLeft from line 12 of DORINFO1.DEF. A file that cannot be read, that has not exactly
// 12 lines or whose line 12 is no whole number ends the run with "DORINFO1.DEF incorrect".
// A kind without DORINFO1.DEF (common/bbs_kinds.h) reads nothing.
// Reads: the installed BbsType and QuickBbsPath; DORINFO1.DEF, through TextBuffer.
// Sets: TimeLeft.
// Ends the run with "DORINFO1.DEF incorrect", or "ULD not installed !!!!" for a BbsType no kind
// has.
void ReadDorInfo(Door& door);

}  // namespace door
