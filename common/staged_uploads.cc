#include "common/staged_uploads.h"

#include <charconv>

#include "common/bimodem_files.h"
#include "common/dos_names.h"
#include "common/sealed_line.h"
#include "platform/files/paths.h"

namespace common {
namespace {

using Kind = platform::HostEntry::Kind;

constexpr std::size_t kMaxStagedName = 8;
// After the caller's own name, this many other names are tried.
constexpr unsigned kMaxOtherNames = 9999;
// A manifest holds a line a file of one session; anything larger is not one of ours.
constexpr std::uint32_t kMaxManifest = 16 * 1024 * 1024;
// Plain files, read-only ones and directories: every entry rz could have made.
constexpr std::uint8_t kEveryEntry =
    platform::kAttrReadOnly | platform::kAttrDirectory | platform::kAttrArchive;

// A staging name is a plain name of letters and digits: it can name nothing outside the staging
// directory.
bool IsStagedName(std::string_view name) {
  if (name.empty() || name.size() > kMaxStagedName || name == kManifestName) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

bool IsFileOfOurs(const platform::HostEntry& entry) {
  return entry.kind == Kind::kFile && entry.ours && entry.links == 1;
}

// The whole manifest of `path`; nothing when it cannot be read as one of ours.
std::optional<std::string> ReadManifestFile(const std::string& path) {
  platform::DosFile file;
  std::uint32_t size = 0;
  if (!file.Open(path, platform::OpenMode::kRead).ok() || !file.Size(size).ok() ||
      size > kMaxManifest) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  std::uint32_t got = 0;
  if (!file.Read(text.data(), size, got).ok()) return std::nullopt;
  text.resize(got);
  return text;
}

class Intake {
 public:
  explicit Intake(const StagedIntake& intake)
      : intake_(intake),
        dir_(platform::WithTrailingSeparator(intake.dir)),
        staging_(dir_ + std::string(kStagingDirName)),
        manifest_(staging_ + "\\" + std::string(kManifestName)) {
    reserved_ = intake.reserved;
    // The transfer's work files in the run's directory, never given to an upload.
    for (std::string_view work : kBimodemWorkFiles) reserved_.insert(std::string(work));
  }

  IntakeResult Run();

 private:
  void Left(StagedResult& s, std::string why) {
    s.outcome = StagedOutcome::kLeft;
    s.why = std::move(why);
    left_ = true;
  }
  void Remove(StagedResult& s, const std::string& path);
  void TakeListed(const StagedUpload& upload);
  void TakeUnlisted(const std::string& name);

  const StagedIntake& intake_;
  const std::string dir_;
  const std::string staging_;
  const std::string manifest_;
  std::set<std::string> reserved_;
  std::set<std::string> listed_;
  IntakeResult result_;
  bool left_ = false;
};

void Intake::Remove(StagedResult& s, const std::string& path) {
  if (intake_.removing) intake_.removing(s);
  if (!platform::EraseFile(path).ok()) {
    Left(s, "it cannot be removed");
    return;
  }
  platform::SyncDirectoryOf(path);
  s.outcome = StagedOutcome::kRemoved;
}

void Intake::TakeListed(const StagedUpload& upload) {
  StagedResult s;
  s.upload = upload;
  s.name = SafeDosName(upload.sent);
  const std::string path = staging_ + "\\" + upload.staged;
  const platform::HostEntry found = platform::LookAt(path);
  if (found.kind == Kind::kMissing) {
    s.outcome = StagedOutcome::kGone;  // placed before, or rz never made it
  } else if (!IsFileOfOurs(found)) {
    Left(s, "not a regular file of the door's own");
  } else {
    s.size = found.size;
    const bool whole =
        intake_.whole ? intake_.whole(upload, found.size) : found.size == upload.length;
    if (!whole) {
      Remove(s, path);
    } else {
      // The data is on the disk before the file can be seen under its new name.
      {
        platform::DosFile data;
        if (data.Open(path, platform::OpenMode::kRead).ok()) data.Sync();
      }
      const std::string placed = PlaceUnderFreeName(path, dir_, upload.sent, reserved_);
      if (placed.empty()) {
        Left(s, "it cannot be moved into " + dir_);
      } else {
        s.outcome = StagedOutcome::kPlaced;
        s.name = placed;
      }
    }
  }
  result_.results.push_back(std::move(s));
}

void Intake::TakeUnlisted(const std::string& name) {
  StagedResult s;
  s.upload.staged = name;
  s.listed = false;
  s.name = name;
  const std::string path = staging_ + "\\" + name;
  const platform::HostEntry found = platform::LookAt(path);
  if (found.kind == Kind::kMissing) return;
  if (!IsFileOfOurs(found)) {
    Left(s, "not a regular file of the door's own");
  } else {
    // Nobody said what it is, so nobody can say it is whole.
    s.size = found.size;
    Remove(s, path);
  }
  result_.results.push_back(std::move(s));
}

IntakeResult Intake::Run() {
  const platform::HostEntry staging = platform::LookAt(staging_);
  if (staging.kind == Kind::kMissing) {
    result_.finished = true;
    return result_;
  }
  StagedResult whole_dir;
  whole_dir.listed = false;
  whole_dir.name = std::string(kStagingDirName);
  if (staging.kind != Kind::kDirectory || !staging.ours || staging.others_may_write) {
    Left(whole_dir, "not a directory of the door's own");
    result_.results.push_back(whole_dir);
    return result_;
  }
  const platform::HostEntry manifest = platform::LookAt(manifest_);
  std::vector<StagedUpload> uploads;
  if (manifest.kind != Kind::kMissing) {
    const std::optional<std::string> text =
        IsFileOfOurs(manifest) ? ReadManifestFile(manifest_) : std::nullopt;
    if (!text) {
      whole_dir.name = std::string(kManifestName);
      Left(whole_dir, "not a manifest of the door's own");
      result_.results.push_back(whole_dir);
      return result_;
    }
    uploads = ReadManifestText(*text);
  }
  for (const StagedUpload& upload : uploads) {
    if (!listed_.insert(upload.staged).second) continue;  // one line a staging name counts
    TakeListed(upload);
  }
  // What the manifest does not name: listed first, then looked at one by one.
  std::vector<std::string> others;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (platform::Status st = search.First(staging_ + "\\*.*", kEveryEntry, entry); st.ok();
       st = search.Next(entry)) {
    if (entry.name == "." || entry.name == ".." || entry.name == kManifestName ||
        listed_.count(entry.name) != 0) {
      continue;
    }
    others.push_back(entry.name);
  }
  for (const std::string& name : others) TakeUnlisted(name);
  if (left_) return result_;  // the manifest stays with what is left

  // Every line handled: the manifest goes, then the directory.
  if (manifest.kind != Kind::kMissing) {
    if (!platform::EraseFile(manifest_).ok()) return result_;
    platform::SyncDirectoryOf(manifest_);
  }
  if (platform::RemoveDir(staging_).ok()) {
    platform::SyncDirectoryOf(staging_);
    result_.finished = true;
  }
  return result_;
}

}  // namespace

std::string ManifestLine(const StagedUpload& upload) {
  return SealedLine(upload.staged + " " + std::to_string(upload.length) + " " +
                    EscapeField(upload.sent));
}

std::optional<StagedUpload> ParseManifestLine(std::string_view line) {
  const std::optional<std::string_view> text = OpenSealedLine(line);
  if (!text) return std::nullopt;
  const std::vector<std::string_view> words = Words(*text);
  if (words.size() != 3 || !IsStagedName(words[0])) return std::nullopt;
  StagedUpload upload;
  upload.staged = std::string(words[0]);
  const std::string_view length = words[1];
  const auto [end, error] =
      std::from_chars(length.data(), length.data() + length.size(), upload.length);
  if (length.empty() || error != std::errc() || end != length.data() + length.size()) {
    return std::nullopt;
  }
  std::optional<std::string> sent = UnescapeField(words[2]);
  if (!sent) return std::nullopt;
  upload.sent = std::move(*sent);
  return upload;
}

std::vector<StagedUpload> ReadManifestText(std::string_view text) {
  std::vector<StagedUpload> uploads;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // A last line without its end was torn by a crash, whatever its check sum says.
    if (end == std::string_view::npos) break;
    if (std::optional<StagedUpload> upload = ParseManifestLine(text.substr(start, end - start))) {
      uploads.push_back(std::move(*upload));
    }
    start = end + 1;
  }
  return uploads;
}

platform::Status StagingManifest::Create(std::string_view staging_dir) {
  const std::string path =
      platform::WithTrailingSeparator(staging_dir) + std::string(kManifestName);
  platform::Status status = file_.CreateNew(path);
  if (!status.ok()) return status;
  status = file_.Sync();
  if (!status.ok()) return status;
  return platform::SyncDirectoryOf(path);
}

bool StagingManifest::Append(const StagedUpload& upload) {
  if (broken_ || !file_.is_open()) return false;
  const std::string line = ManifestLine(upload) + "\n";
  std::uint32_t written = 0;
  const bool whole =
      file_.Write(line.data(), static_cast<std::uint32_t>(line.size()), written).ok() &&
      written == line.size() && file_.Sync().ok();
  if (whole) {
    length_ += written;
    return true;
  }
  // Cut back, so that the next line starts where a sound one ended.
  if (!file_.TruncateAt(length_).ok() || !file_.Seek(length_).ok()) broken_ = true;
  return false;
}

IntakeResult TakeInStaged(const StagedIntake& intake) {
  return Intake(intake).Run();
}

std::string PlaceUnderFreeName(std::string_view staged, std::string_view dir, std::string_view sent,
                               const std::set<std::string>& reserved) {
  const std::string base = platform::WithTrailingSeparator(dir);
  const std::string name = SafeDosName(sent);
  for (unsigned n = 0; n <= kMaxOtherNames; ++n) {
    const std::string candidate = n == 0 ? name : OtherDosName(name, n);
    const std::string target = base + candidate;
    // A name held by anything (a file, a directory, a dangling link) is taken.
    if (reserved.count(candidate) != 0 || platform::LookAt(target).kind != Kind::kMissing) {
      continue;
    }
    const platform::Status moved = platform::RenameWithinFilesystem(staged, target);
    if (moved.ok()) {
      platform::SyncDirectoryOf(target);
      platform::SyncDirectoryOf(staged);
      return candidate;
    }
    if (moved.error() != platform::DosError::kFileExists) return {};
  }
  return {};
}

}  // namespace common
