#include "door/transfer/swap_exec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

#include "door/door.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/memory/ems.h"

namespace door {
namespace {

constexpr std::string_view kNameDelimiters("\0\t -/<>|", 8);

// The failure notice: a double-line box of 53 columns (51 inside), code page 437.
constexpr std::size_t kNoticeInnerWidth = 51;
constexpr char kBoxTopLeft = '\xC9';
constexpr char kBoxTopRight = '\xBB';
constexpr char kBoxBottomLeft = '\xC8';
constexpr char kBoxBottomRight = '\xBC';
constexpr char kBoxHorizontal = '\xCD';
constexpr char kBoxVertical = '\xBA';
constexpr std::string_view kLineEnd = "\n\r";
// "The swapped-out program cannot be loaded back into memory. The program's execution has
// ended." (0x81 is u-umlaut.)
constexpr std::string_view kNoticeLines[] = {
    "SWAP : Das ausgelagerte Programm kann nicht in den",
    "       Speicher zur\x81"
    "ckgeladen werden.",
    "       Die Programmausf\x81"
    "hrung wurde beendet.",
};
static_assert(kNoticeLines[0].size() <= kNoticeInnerWidth &&
              kNoticeLines[1].size() <= kNoticeInnerWidth &&
              kNoticeLines[2].size() <= kNoticeInnerWidth);

// One call of SwapExec: the medium, the swap file or EMS handle, and the result.
class SwapCycle {
 public:
  SwapCycle(SwapContext& ctx, const ChildCommand& command)
      : ctx_(ctx), command_(command), arena_(*ctx.arena), size_(arena_.used()) {}

  std::uint8_t Run() {
    ChooseMedium();
    if (use_file_) {
      // The swap file is a hidden file with a name of its own in SwapDir.
      if (!file_.CreateUnique(ctx_.SwapDir.view(), file_name_).ok()) return kSwapNotSaved;
      if (!WriteImage()) {
        file_.Close();
        platform::EraseFile(file_name_);
        return kSwapNotSaved;
      }
    } else {
      SaveToEms();
    }

    // The memory goes back to the host while the child runs. Should the host not take it, it
    // simply stays ours; the image is read in again all the same.
    arena_.Release();
    const std::uint8_t result = StartChild();
    if (!arena_.Reclaim().ok()) Fail();

    if (use_file_) {
      if (!ReadImage()) Fail();
      file_.Close();
      platform::EraseFile(file_name_);
    } else {
      LoadFromEms();
      EmsRestoreMap(*ctx_.ems, handle_);
      EmsFree(*ctx_.ems, handle_);
    }
    return result;
  }

 private:
  // Expanded memory when a manager is there and has pages for the whole image; otherwise the
  // disk. A refused allocation leaves no handle behind.
  void ChooseMedium() {
    use_file_ = true;
    if (ctx_.ems == nullptr || !ctx_.ems->EmsPresent) return;
    const std::uint32_t pages = (size_ + platform::kEmsPageSize - 1) / platform::kEmsPageSize;
    // Page counts are 16 bits: a larger image must not be cut down to a wrapped-around count.
    if (pages > 0xFFFF) return;
    handle_ = EmsAllocate(*ctx_.ems, static_cast<std::uint16_t>(pages));
    if (ctx_.ems->EmsStatus != 0) return;
    EmsSaveMap(*ctx_.ems, handle_);
    frame_ = PageFrame();
    if (frame_.size() < platform::kEmsPageSize) {
      // A manager whose frame cannot be reached holds nothing for us.
      EmsRestoreMap(*ctx_.ems, handle_);
      EmsFree(*ctx_.ems, handle_);
      return;
    }
    use_file_ = false;
  }

  // Physical page 0 of the page frame (function 41h), or nothing.
  std::span<std::uint8_t> PageFrame() {
    platform::Registers regs;
    regs.SetAH(platform::kEmsGetPageFrame);
    CallEms(*ctx_.ems, regs);
    if (regs.AH() != platform::kEmsOk || ctx_.ems->vectors == nullptr) return {};
    const std::span<std::uint8_t> frame = ctx_.ems->vectors->Memory(regs.BX);
    return frame.first(std::min<std::size_t>(frame.size(), platform::kEmsPageSize));
  }

  // Logical page `page` into physical page 0 (function 44h); its status is not read.
  void MapPage(std::uint16_t page) {
    platform::Registers regs;
    regs.SetAH(platform::kEmsMapPage);
    regs.SetAL(0);
    regs.BX = page;
    regs.DX = handle_;
    CallEms(*ctx_.ems, regs);
  }

  void SaveToEms() {
    for (std::uint32_t offset = 0, page = 0; offset < size_;
         offset += platform::kEmsPageSize, ++page) {
      MapPage(static_cast<std::uint16_t>(page));
      std::memcpy(frame_.data(), arena_.base() + offset,
                  std::min(platform::kEmsPageSize, size_ - offset));
    }
  }

  void LoadFromEms() {
    for (std::uint32_t offset = 0, page = 0; offset < size_;
         offset += platform::kEmsPageSize, ++page) {
      MapPage(static_cast<std::uint16_t>(page));
      std::memcpy(arena_.base() + offset, frame_.data(),
                  std::min(platform::kEmsPageSize, size_ - offset));
    }
  }

  // The image into the swap file in 2048-byte chunks; false at the first chunk refused or
  // written short.
  bool WriteImage() {
    for (std::uint32_t offset = 0; offset < size_; offset += kSwapChunkSize) {
      const std::uint32_t count = std::min(kSwapChunkSize, size_ - offset);
      std::uint32_t written = 0;
      if (!file_.Write(arena_.base() + offset, count, written).ok() || written != count) {
        return false;
      }
    }
    return true;
  }

  // The image back from the start of the swap file, in 2048-byte chunks; false on a refused
  // seek, a refused read or a short read.
  bool ReadImage() {
    if (!file_.Seek(0).ok()) return false;
    for (std::uint32_t offset = 0; offset < size_; offset += kSwapChunkSize) {
      const std::uint32_t count = std::min(kSwapChunkSize, size_ - offset);
      std::uint32_t got = 0;
      if (!file_.Read(arena_.base() + offset, count, got).ok() || got != count) return false;
    }
    return true;
  }

  std::uint8_t StartChild() {
    const std::int16_t started = ctx_.children->Run(command_.program, command_.tail);
    // A child the host could not even make is, to DOS, a start without the memory for it.
    if (started < 0) return static_cast<std::uint8_t>(platform::DosError::kNotEnoughMemory);
    return static_cast<std::uint8_t>(started & 0xFF);
  }

  // The image is lost: tell the console and end on the spot, leaving everything as it is.
  [[noreturn]] void Fail() {
    if (ctx_.write_stdout) ctx_.write_stdout(SwapFailureNotice());
    ctx_.exit(kExitSwapFailed);
    std::abort();  // an exit service that returns is a programming error
  }

  SwapContext& ctx_;
  const ChildCommand& command_;
  platform::Arena& arena_;
  const std::uint32_t size_;  // the part of the arena in use: what is saved
  bool use_file_ = true;
  platform::DosFile file_;
  std::string file_name_;
  std::uint16_t handle_ = 0;
  std::span<std::uint8_t> frame_;
};

}  // namespace

ChildCommand SplitCommandLine(std::string_view command_line) {
  const std::string_view line = command_line.substr(0, kMaxSwapCommandLine);
  std::size_t end = line.find_first_of(kNameDelimiters);
  if (end == std::string_view::npos) end = line.size();
  std::size_t name_limit = kMaxProgramName;
  // A host path that the host named (the shell from SHELL) is a name whole: its slashes are
  // no switch characters, and its length is the host's business.
  const std::string_view first_word = line.substr(0, line.find_first_of(" \t"));
  if (platform::IsHostNamedPath(first_word)) {
    end = first_word.size();
    name_limit = end;
  }
  std::size_t tail = end;
  while (tail < line.size() && (line[tail] == ' ' || line[tail] == '\t')) ++tail;
  ChildCommand command;
  command.program = line.substr(0, std::min(end, name_limit));
  command.tail = line.substr(tail, kMaxCommandTail);
  return command;
}

std::uint8_t SwapExec(SwapContext& ctx, std::string_view command_line) {
  const ChildCommand command = SplitCommandLine(command_line);
  // Only what is in use is saved; the free pages above it are given back first.
  ctx.arena->Trim();
  SwapCycle cycle(ctx, command);
  return cycle.Run();
}

std::string SwapFailureNotice() {
  const std::string rule(kNoticeInnerWidth, kBoxHorizontal);
  std::string notice;
  notice.append(kLineEnd).append(kLineEnd);
  notice.append(1, kBoxTopLeft).append(rule).append(1, kBoxTopRight).append(kLineEnd);
  for (std::string_view line : kNoticeLines) {
    std::string text(line);
    text.resize(kNoticeInnerWidth, ' ');
    notice.append(1, kBoxVertical).append(text).append(1, kBoxVertical).append(kLineEnd);
  }
  notice.append(1, kBoxBottomLeft).append(rule).append(1, kBoxBottomRight).append(kLineEnd);
  notice.append(kLineEnd);
  return notice;
}

}  // namespace door
