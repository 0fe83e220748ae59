// Swap-and-exec: runs a child program (Bimodem, or the sysop's shell) while the door's image is
// held in expanded memory or in a hidden swap file, so that the door keeps next to no memory
// while the child runs. The image is the arena that holds the run's data: the part in use is
// saved, the arena's memory is given back to the host, the child runs, and the memory is taken
// back and the image read in again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/pstring.h"
#include "door/transfer/expanded_memory.h"
#include "platform/memory/arena.h"
#include "platform/process/child_program.h"

namespace door {

// Results of SwapExec besides the DOS error of a failed program start.
enum SwapResult : std::uint8_t {
  kSwapDone = 0,      // the child ran and the image is back
  kSwapNotSaved = 1,  // no swap file, or not written completely: no child, image untouched
};

inline constexpr std::uint32_t kSwapChunkSize = 2048;  // disk transfers
inline constexpr std::size_t kMaxSwapCommandLine = 255;
inline constexpr std::size_t kMaxProgramName = 64;
inline constexpr std::size_t kMaxCommandTail = 126;

// What swap-and-exec works with. The door fills it at start and keeps it for the run.
struct SwapContext {
  // The door's links to the host have names of their own; SwapDir, the one piece of run data,
  // keeps the system's name.
  // The door's image. Must not be null.
  platform::Arena* arena = nullptr;
  // The expanded memory link; null or without a manager: the disk file is used.
  ExpandedMemory* ems = nullptr;
  // Directory of the swap file, ending in a backslash or a drive colon: SwapPath as it was at
  // start.
  common::PString<80> SwapDir;
  // Starts the child. Must not be null.
  platform::ChildStarter* children = nullptr;
  // Standard output, for the notice when the image cannot come back.
  std::function<void(std::string_view)> write_stdout;
  // Ends the program with the exit code; must not return (a test's may throw).
  std::function<void(int)> exit;
};

// A command line taken apart into the program and its command tail.
struct ChildCommand {
  std::string program;
  std::string tail;
};

// The program name is everything up to the first delimiter (NUL, tab, blank, '-', '/', '<',
// '>' or '|'), cut at 64 characters; then tabs and blanks are skipped and the rest is the tail,
// cut at 126 characters. The line itself is taken up to 255 characters.
ChildCommand SplitCommandLine(std::string_view command_line);

// Runs `command_line` (the program's complete file name, no PATH search, no added extension;
// then its parameters) with the door's image swapped out. Expanded memory is used when a
// manager is present and can give pages for the whole image, the disk file in SwapDir
// otherwise. Returns kSwapDone, kSwapNotSaved, or the DOS error of the program start (2 file
// not found, ...; 8 when the host could not make the child), with the image back. The child's
// own exit code is not read.
// When the image cannot come back (the memory is not given back, the swap file cannot be read
// in completely), the failure notice goes to standard output and the program ends with exit
// code 1 on the spot: no clean-up, the swap file stays and the expanded memory stays allocated.
std::uint8_t SwapExec(SwapContext& ctx, std::string_view command_line);

// The notice shown when the image cannot come back: two empty lines, a 53-column double-line
// box (code page 437) with three German lines, the first beginning "SWAP : ", and one empty
// line after it.
std::string SwapFailureNotice();

}  // namespace door
