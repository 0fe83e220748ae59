// The installer's run: find the door's program file, find its settings block by the marker,
// read it, ask the questions, and write the block back over the same 575 bytes. The file is
// found, opened and read before the first question and written only after the last answer; no
// other byte of it changes and its length stays. The program file is a host file: it is found
// in host directories and replaced by a new file renamed over it, so that nodes running the door
// keep their program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/config_block.h"
#include "installer/installer.h"
#include "installer/replaceable_file.h"

namespace installer {

// The names under which the program file is looked for, in this order at each place: the host
// program `uld`, then the DOS name (matched case-insensitively, as every name is).
inline constexpr std::array<std::string_view, 2> kProgramNames = {"uld", "ULD.EXE"};

// The size of the windows in which the marker is searched for.
inline constexpr std::uint32_t kSearchWindow = 4096;

// Where the program file is looked for after the current directory, as the host gives them.
struct SearchPlaces {
  std::optional<std::string> own_dir;  // host directory of the installer's own program file
  std::string path_list;               // the host PATH: directories separated by ":"
};

// The installer's own directory and the PATH of the environment.
SearchPlaces HostSearchPlaces();

// Looks for each of `names` in the current directory (the path found is then the bare host
// name), then in `places.own_dir`, then in each entry of `places.path_list` in order, skipping
// empty entries. These are host directories, wherever they lie: no drive map is needed, and
// relative PATH entries count from the working directory. At each place the names are tried in
// order, each matched exactly, else ignoring case; the first that names an existing file (not a
// directory) wins and its host path goes to `program_path`. An empty name is never found.
bool LocateProgram(std::span<const std::string_view> names, const SearchPlaces& places,
                   std::string& program_path);

// The open program file. Each step answers false on failure and leaves the DOS error (when
// there is one) for TakeError.
class ProgramFile {
 public:
  // Opens the host file `path` and searches `marker` from the end of the file in windows of
  // 4096 bytes, each following window ending 9 bytes into the previous one so that a marker
  // across their boundary is found; within a window the first occurrence counts. False when the
  // file cannot be replaced (missing, read-only, a directory that takes no new file), on a seek
  // or read error, or when the start of the file is reached without a match. The file is only
  // read, so a program that nodes are running can be opened.
  bool OpenProgram(std::string_view path, const common::ConfigMarkerBytes& marker);
  // The file offset of the marker's count byte after a successful OpenProgram.
  std::uint32_t marker_position() const { return marker_position_; }
  // The DOS error number of the last failed step (0 = none), cleared by reading it.
  std::uint16_t TakeError();

  // Reads the 575 bytes at the marker, marker included; fewer is a failure.
  bool ReadConfigBlock(common::ConfigBlock& block);
  // Puts the 575 bytes of `block` at the marker: the program is written anew beside the old
  // file, with its mode and owner and no other byte changed, and renamed into place. Nodes
  // running the old program are not disturbed; a failure leaves the old file as it was.
  bool WriteConfigBlock(const common::ConfigBlock& block);
  // Releases the search buffer and closes the file; false when the close fails.
  bool CloseProgram();

 private:
  bool Fail(const platform::Status& status);

  ReplaceableFile file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t marker_position_ = 0;
  std::uint16_t error_ = 0;
};

// True when the host file `full_path` (absolute, links resolved) is one a package installed:
// under /usr but not /usr/local. The package's next upgrade would put back an unpatched door
// for every node, so it is never patched.
bool IsPackagedProgram(std::string_view full_path);

// The installer's whole run, ending through installer.StopInstaller: exit code 0 after a
// complete run (leaving a line that names the file patched), 16 with its message on any failure
// or an abandoned question. The file's full host path is on the screen from the start; a
// packaged program is refused before any question.
[[noreturn]] void PatchProgram(Installer& installer, const SearchPlaces& places);

}  // namespace installer
