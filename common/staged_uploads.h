// Uploads that come in through a staging directory, and how they are taken in, whoever finds
// them. uldzm's rz writes every upload into the hidden directory .ULDZM inside the directory the
// uploads are for (the run's temporary directory), under a staging name (U0001, U0002 ...).
// Before rz may create a staging name, the manifest .ULDZM\MANIFEST says on the disk what it is:
// one line a file with the staging name, the length the caller's program announced and the name
// it sent (any bytes, escaped), and a check sum of the line, so that a line torn by a crash is
// known and ignored.
//
// TakeInStaged places every whole staged file (as many bytes as announced) under the caller's
// name made a safe 8.3 name, or the next free other name, in the directory the uploads are for,
// and removes every other file rz left there; then the manifest, then the staging directory.
// uldzm does it when its rz ends; the door does it after the transfer program returns (when
// uldzm died, the staging directory is still there) and for runs that died. A kill between any
// two of its steps leaves a state that the next TakeInStaged finishes, each upload placed once:
// a rename is atomic and never replaces anything, and the manifest goes only after every line of
// it is handled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files/files.h"

namespace common {

inline constexpr std::string_view kStagingDirName = ".ULDZM";
inline constexpr std::string_view kManifestName = "MANIFEST";

// One file of the manifest.
struct StagedUpload {
  std::string staged;        // its staging name: letters and digits, at most 8
  std::uint64_t length = 0;  // the length the caller's program announced
  std::string sent;          // the name the caller's program sent, byte for byte

  bool operator==(const StagedUpload&) const = default;
};

// The manifest line of `upload`, without its line end.
std::string ManifestLine(const StagedUpload& upload);
// The upload of one line, or nothing when the line is not sound (torn, changed, not one of ours).
std::optional<StagedUpload> ParseManifestLine(std::string_view line);
// Every sound line of a manifest's text, in order; lines that are not sound are skipped.
std::vector<StagedUpload> ReadManifestText(std::string_view text);

// The manifest of a staging directory being filled, open for appending.
class StagingManifest {
 public:
  // Creates the manifest in the staging directory `staging_dir` (a DOS path), which must not hold
  // one yet; the file and its name are on the disk before this returns.
  platform::Status Create(std::string_view staging_dir);
  // Appends the line of `upload` and puts it on the disk before it returns. False when that
  // fails: the manifest is cut back to what it was (or, when even that fails, takes no more
  // lines), and the file must not be received under that staging name.
  bool Append(const StagedUpload& upload);

 private:
  platform::DosFile file_;
  std::uint32_t length_ = 0;
  bool broken_ = false;
};

enum class StagedOutcome {
  kPlaced,   // moved into the directory under `name`
  kRemoved,  // not whole (or not in the manifest): removed
  kLeft,     // not a regular file of the program's user, or it could not be moved: left alone
  kGone,     // no staged file of that name (never created, or placed before)
};

struct StagedResult {
  StagedUpload upload;  // a file not in the manifest: its staging name, length 0, no sent name
  bool listed = true;   // in the manifest
  StagedOutcome outcome = StagedOutcome::kGone;
  // kPlaced: the name it got. Otherwise the caller's name made safe (SafeDosName), or for a file
  // not in the manifest its staging name.
  std::string name;
  std::uint64_t size = 0;  // bytes found
  std::string why;         // kLeft: the reason, for a log
};

struct StagedIntake {
  // The DOS path of the directory that holds the staging directory; whole uploads go there.
  std::string dir;
  // Names never given to an upload (the transfer's work files are never given anyway).
  std::set<std::string> reserved;
  // True when a staged file of `size` bytes is a whole upload; null: when size equals the
  // announced length.
  std::function<bool(const StagedUpload& upload, std::uint64_t size)> whole;
  // Told of each file just before it is removed (to log it first).
  std::function<void(const StagedResult& result)> removing;
};

struct IntakeResult {
  std::vector<StagedResult> results;  // the manifest's files in order, then the others
  bool finished = false;              // no staging directory is left (or there was none)
};

// Takes in the staging directory of `intake.dir` as the header says. Nothing is ever replaced;
// a staging directory, manifest or staged file that is a link, or not the program user's own, is
// left alone (and the manifest with it).
IntakeResult TakeInStaged(const StagedIntake& intake);

// Renames the regular file `staged` (a DOS path) into the directory `dir` under SafeDosName(sent),
// or under the first OtherDosName of it that nothing holds and `reserved` does not name; never
// replaces, never copies. The name it got, or empty when it could not be moved.
std::string PlaceUnderFreeName(std::string_view staged, std::string_view dir, std::string_view sent,
                               const std::set<std::string>& reserved);

}  // namespace common
