/*
 * Looks for the program file directory by directory, finds the settings block in it by searching
 * backwards for the marker, and runs the questions between reading and writing that block.
 * PatchProgram fixes the order: LocateProgram, OpenProgram, ReadConfigBlock, RunDialogue,
 * WriteConfigBlock, CloseProgram. The ProgramFile steps share marker_position_, which OpenProgram
 * sets and the read and write reuse, and error_, which Fail fills and TakeError empties. A step
 * that answers false with error 0 found the wrong content, not a failed file operation.
 */
#include "installer/program_patch.h"

#include <algorithm>
#include <new>
#include <vector>

#include "installer/dialogue.h"
#include "installer/installer_host.h"
#include "installer/replaceable_file.h"
#include "platform/process/environment.h"

namespace installer {
namespace {

constexpr std::string_view kNotFound = "ULD.EXE not found on DOS path";
constexpr std::string_view kOpenError = "I/O error on ULD.EXE or trashed EXE file";
constexpr std::string_view kObjectError = "Object error on ULD.EXE";
constexpr std::string_view kReadError = "I/O error while reading ULD.EXE";
constexpr std::string_view kWriteError = "I/O error while writing ULD.EXE";
constexpr std::string_view kCloseError = "I/O error while closing ULD.EXE";

}  // namespace

// The slash at the end of each prefix keeps /usrlocal/uld from counting as a file under /usr.
// Links must be resolved first, or a link in /srv that leads into /usr would pass as unpackaged.
bool IsPackagedProgram(std::string_view full_path) {
  return full_path.starts_with("/usr/") && !full_path.starts_with("/usr/local/");
}

SearchPlaces HostSearchPlaces() {
  SearchPlaces places;
  places.own_dir = OwnProgramDir();
  places.path_list = platform::GetEnv("PATH").value_or("");
  return places;
}

bool LocateProgram(std::span<const std::string_view> names, const SearchPlaces& places,
                   std::string& program_path) {
  // Every place as a host directory; the empty text stands for the working directory.
  std::vector<std::string> dirs{""};
  if (places.own_dir && !places.own_dir->empty()) dirs.push_back(*places.own_dir);
  std::string_view list = places.path_list;
  // For ":/a" the first turn cuts an empty entry, which is skipped, and the second takes "/a" up
  // to the end of the text and empties the list.
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string entry(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    if (!entry.empty()) dirs.push_back(entry);
  }
  // The place outranks the name: ULD.EXE in an earlier directory wins over uld in a later one.
  for (const std::string& dir : dirs) {
    for (std::string_view name : names) {
      if (auto found = FindHostFile(dir, name)) {
        program_path = *found;
        return true;
      }
    }
  }
  return false;
}

bool ProgramFile::Fail(const platform::Status& status) {
  if (!status.ok()) error_ = status.code();
  return false;
}

std::uint16_t ProgramFile::TakeError() {
  const std::uint16_t error = error_;
  error_ = 0;
  return error;
}

bool ProgramFile::OpenProgram(std::string_view path, const common::ConfigMarkerBytes& marker) {
  buffer_.reset(new (std::nothrow) std::uint8_t[kSearchWindow]);
  if (!buffer_) return Fail(platform::Status(platform::DosError::kNotEnoughMemory, ""));
  platform::Status status = file_.Open(path);
  if (!status.ok()) return Fail(status);
  std::uint32_t size = 0;
  status = file_.Size(size);
  if (!status.ok()) return Fail(status);

  // Windows from the end of the file towards its start; each one ends 9 bytes into the one
  // read before it, so a marker lying across their boundary is whole in one of them.
  constexpr auto kOverlap = static_cast<std::uint32_t>(common::kConfigMarkerSize);
  std::uint32_t end = size;
  // For 10000 bytes the windows are 5904 to 10000, 1817 to 5913 and 0 to 1826, the end not
  // included.
  std::uint32_t start = size > kSearchWindow ? size - kSearchWindow : 0;
  for (;;) {
    const std::uint32_t length = end - start;
    std::uint32_t got = 0;
    status = file_.Seek(start);
    if (!status.ok()) return Fail(status);
    status = file_.Read(buffer_.get(), length, got);
    if (!status.ok()) return Fail(status);
    // The length comes from the file's size, so a short read means the file shrank; going on would
    // search stale bytes in the buffer.
    if (got != length) return Fail(platform::Status(platform::DosError::kReadFault, file_.path()));
    const std::uint8_t* window = buffer_.get();
    const std::uint8_t* found = std::search(window, window + length, marker.begin(), marker.end());
    if (found != window + length) {
      marker_position_ = start + static_cast<std::uint32_t>(found - window);
      return true;
    }
    // This test must precede the next window's bounds, as a window starting at 0 would otherwise
    // repeat for ever. An empty file also ends here, after a search of no bytes.
    if (start == 0) return false;
    end = start + kOverlap;
    start = start > kSearchWindow - kOverlap ? start - (kSearchWindow - kOverlap) : 0;
  }
}

bool ProgramFile::ReadConfigBlock(common::ConfigBlock& block) {
  platform::Status status = file_.Seek(marker_position_);
  if (!status.ok()) return Fail(status);
  common::ConfigBlock::Bytes bytes{};
  std::uint32_t got = 0;
  status = file_.Read(bytes.data(), common::kConfigBlockSize, got);
  if (!status.ok()) return Fail(status);
  // A block cut off by the end of the file sets no DOS error and leaves the caller's block
  // untouched.
  if (got != common::kConfigBlockSize) return false;
  block = common::ConfigBlock::FromBytes(bytes);
  return true;
}

bool ProgramFile::WriteConfigBlock(const common::ConfigBlock& block) {
  // The open handle still reads the old file afterwards, so a later ReadConfigBlock on this object
  // would return the values from before the write.
  const platform::Status status =
      file_.ReplaceBytes(marker_position_, block.bytes().data(), common::kConfigBlockSize);
  if (!status.ok()) return Fail(status);
  return true;
}

bool ProgramFile::CloseProgram() {
  buffer_.reset();
  const platform::Status status = file_.Close();
  if (!status.ok()) return Fail(status);
  return true;
}

void PatchProgram(Installer& installer, const SearchPlaces& places) {
  installer.SetupScreen();
  installer.DrawScreen();
  installer.NoteDriveMap();

  std::string program_path;
  // StopInstaller does not return, so the code after each check can rely on the step having
  // succeeded.
  if (!LocateProgram(kProgramNames, places, program_path)) installer.StopInstaller(kNotFound);
  // A program in the current directory is located as a bare name such as "uld", which the prefix
  // test for packaged files could not judge.
  const std::string full_path = FullHostPath(program_path).value_or(program_path);
  installer.ShowProgramPath(full_path);
  if (IsPackagedProgram(full_path)) {
    installer.StopInstaller("The door " + full_path +
                            " belongs to a package; copy it beside the BBS and patch the copy: "
                            "install -m 755 " +
                            full_path + " /srv/bbs/uld");
  }
  ProgramFile program;
  if (!program.OpenProgram(program_path, common::ConfigMarker())) {
    installer.StopInstaller(kOpenError);
  }
  // A marker at offset 0 is refused, although OpenProgram accepts it.
  if (program.TakeError() != 0 || program.marker_position() == 0) {
    installer.StopInstaller(kObjectError);
  }
  common::ConfigBlock block;
  if (!program.ReadConfigBlock(block) || program.TakeError() != 0) {
    installer.StopInstaller(kReadError);
  }

  RunDialogue(installer, block);

  if (!program.WriteConfigBlock(block) || program.TakeError() != 0) {
    installer.StopInstaller(kWriteError);
  }
  if (!program.CloseProgram() || program.TakeError() != 0) installer.StopInstaller(kCloseError);
  // The line must be set first, because the empty message on the next call ends the run at once
  // with exit code 0.
  installer.SetDoneLine("ULD settings written into " + full_path);
  installer.StopInstaller("");
}

}  // namespace installer
