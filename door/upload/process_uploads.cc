#include "door/upload/process_uploads.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/comm/caller_console.h"
#include "door/date_stamp.h"
#include "door/door.h"
#include "door/run_lock.h"
#include "door/upload/description.h"
#include "door/upload/update_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";
constexpr std::string_view kDigits = "0123456789";
// After the arrived name, this many substitute names are tried.
constexpr int kSubstituteNames = 10;
// The directory search: read-only, directory and archive entries; hidden files are not found.
constexpr std::uint8_t kArrivalMask = 0x31;

bool IsWorkFile(std::string_view name) {
  return name == "." || name == ".." || name == "BIMODEM.LOG" || name == "BIMODEM.PTH" ||
         name == "BIMODEM.DES" || name == "BIMODEM.CFG";
}

std::string_view Extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : common::Cut(name.substr(dot + 1), 3);
}

std::string_view FileNamePart(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

class UploadRun {
 public:
  UploadRun(Door& door, const UploadOptions& options)
      : door_(door), r_(door.run()), options_(options) {}

  void Process(const platform::DirEntry& entry);
  void Summarise();
  // The description of an arrival of an earlier run: what its caller gave, else Bimodem's or
  // the carrier-lost text.
  std::string RecoveredDescription(std::string_view name) {
    for (const auto& [stored, text] : options_.descriptions) {
      if (stored == name) return text;
    }
    return UnattendedDescription(door_, name);
  }
  bool any() const { return file_count_ > 0; }
  // Keeps the run's lock file up to date with the credit counted (this run's own uploads only):
  // `counting` is the arrival just counted, still in the temporary directory.
  void RecordProgress(std::string_view counting) {
    if (options_.mode != UploadMode::kAskCaller) return;
    std::vector<std::string> counted;
    for (const auto& [name, description] : left_behind_) counted.push_back(name);
    if (!counting.empty()) counted.emplace_back(counting);
    RecordRunProgress(door_, counted, left_behind_);
  }

 private:
  std::string Colour(std::uint8_t attr) const {
    return common::ColourSequence(attr, r_.AnsiColour);
  }
  void Reject(std::string_view name);
  // Moves the arrival into the upload directory under a free name; gives that name's path, or
  // empty text when the arrival stays in the temporary directory.
  std::string Place(const std::string& source, std::string_view name);
  // Appends the file list line; false when the list could not be written.
  bool ListFile(std::string_view stored_name, std::string description, std::string& list);
  // The private list, PFILES.BBS, as a path.
  std::string PrivateList() const;
  // True when `destination` is a list that the door itself writes (FILES.BBS of the upload
  // directory, or PFILES.BBS where it lies there): no arrival may take that name.
  bool IsDoorList(const std::string& destination) const;
  // Text for the caller; an upload taken in for an earlier run has nobody to tell.
  void TellCaller(std::string_view text) {
    if (options_.mode == UploadMode::kAskCaller) WriteCallerText(door_, text);
  }

  Door& door_;
  RunState& r_;
  const UploadOptions& options_;
  // Arrivals that stay in the temporary directory, with their descriptions.
  std::vector<std::pair<std::string, std::string>> left_behind_;
  std::int16_t file_count_ = 0;
  std::uint32_t total_kb_ = 0;
};

void UploadRun::Reject(std::string_view name) {
  TellCaller(std::string(kLineEnd) + Colour(14) + "Sysop implemented " + std::string(name) +
             " as an unwanted file !" + std::string(kLineEnd));
  TellCaller("File is deleted" + std::string(kLineEnd));
  std::string temp(r_.TempDir.view());
  common::DeleteFile(temp + "\\" + std::string(name));
}

void UploadRun::Process(const platform::DirEntry& entry) {
  const std::string& name = entry.name;
  if ((entry.attr & platform::kAttrDirectory) != 0 || IsWorkFile(name)) return;
  if (!IsWantedFile(door_, name)) {
    Reject(name);
    return;
  }

  std::uint32_t kb = entry.size / 1024;
  if (kb == 0) kb = 1;
  total_kb_ += kb;
  std::uint32_t credited = CreditedKilobytes(door_, Extension(name), kb);
  if (credited != kb) {
    TellCaller(Colour(14) + "Note! " + Colour(3) + "The file '" + name +
               "' isn't archived - Only " + std::to_string(r_.NoArchiveCredit) +
               "% uploadcredit given..." + std::string(kLineEnd) + std::string(kLineEnd));
    kb = credited;
  }
  // An arrival that the dead run had already counted keeps that one credit.
  if (std::find(options_.already_counted.begin(), options_.already_counted.end(), name) ==
      options_.already_counted.end()) {
    // The update record keeps 16-bit kilobytes, as FileDoor reads it.
    AddToUpdateRecord(door_, static_cast<std::uint16_t>(kb & 0xFFFF));
    RecordProgress(name);
  }
  ++file_count_;
  std::string description = options_.mode == UploadMode::kAskCaller ? AskDescription(door_, name)
                                                                    : RecoveredDescription(name);

  std::string source(
      common::Cut(platform::WithTrailingSeparator(r_.TempDir.view()) + name, common::kMaxPath));
  if (r_.TouchUploads) {
    platform::DosFile stamp;
    if (stamp.Open(source, platform::OpenMode::kReadWrite).ok()) {
      stamp.SetTime(r_.StartTime);
      stamp.Close();
    }
  }

  std::string destination = Place(source, name);
  if (destination.empty()) {
    // Still in the temporary directory: not listed; a later run takes it in, credited already.
    left_behind_.emplace_back(name, description);
    RecordProgress("");
    return;
  }
  std::string_view stored_name = FileNamePart(destination);
  std::string list;
  if (!ListFile(stored_name, std::move(description), list)) {
    ReportFailure(door_,
                  "Upload " + destination + " placed but not listed: unable to write " + list);
  }
  if (!r_.UploadLogFile.empty() &&
      !common::AppendTextLine(r_.UploadLogFile, DateTimeStamp(door_.clock()) + " " +
                                                    r_.UploadDir.str() + name + " - " +
                                                    r_.CallerName.str())) {
    ReportFailure(
        door_, "Unable to write the upload log " + r_.UploadLogFile.str() + " for " + destination);
  }
  LogActivity(door_, "Upload-B " + r_.UploadDir.str() + name);
  if (stored_name != name) LogActivity(door_, "ULD renamed file, already dupe in upload directory");
  if (options_.mode == UploadMode::kRecovered) {
    LogActivity(door_, "ULD recovered " + std::string(name) + " of " + r_.CallerName.str() +
                           " from the interrupted run in " + r_.TempDir.str());
  }
}

std::string UploadRun::Place(const std::string& source, std::string_view name) {
  // The upload's own data reaches the disk before its new name is reported anywhere.
  {
    platform::DosFile data;
    if (data.Open(source, platform::OpenMode::kRead).ok()) data.Sync();
  }
  std::string destination(common::Cut(r_.UploadDir.str() + std::string(name), common::kMaxPath));
  for (int tried = 0; tried <= kSubstituteNames; ++tried) {
    if (tried > 0) destination.back() = kDigits[static_cast<std::size_t>(tried - 1)];
    if (IsDoorList(destination) || platform::FileExists(destination)) continue;
    if (common::MoveFile(source, destination)) return destination;
    // Another node took the name between the test and the move: the next name, as if taken.
    if (platform::FileExists(destination)) continue;
    break;
  }
  // Every free name failed or all eleven are taken: the upload stays where it is, never lost.
  LogActivity(door_, "Unable to move " + source);
  LogActivity(door_, "File is left in temporary directory");
  return {};
}

std::string UploadRun::PrivateList() const {
  if (door_.config().BbsType() == 1) return door_.config().QuickBbsPath() + "PFILES.BBS";
  return platform::WithTrailingSeparator(r_.StartDir.view()) + "PFILES.BBS";
}

bool UploadRun::IsDoorList(const std::string& destination) const {
  const std::string upper = common::UpperCase(destination);
  if (upper == common::UpperCase(r_.UploadDir.str() + "FILES.BBS")) return true;
  const std::string private_list = PrivateList();
  return upper == common::UpperCase(private_list) || platform::SameFile(destination, private_list);
}

bool UploadRun::ListFile(std::string_view stored_name, std::string description, std::string& list) {
  if (!description.empty() && description[0] == '/' && r_.PrivateUploads) {
    description.erase(0, 1);
    list = door_.config().BbsType() == 1 ? door_.config().QuickBbsPath() + "PFILES.BBS"
                                         : std::string("PFILES.BBS");
  } else {
    list = r_.UploadDir.str() + "FILES.BBS";
  }
  return common::AppendTextLine(
      list, common::PadRight(stored_name, 13) + r_.FilesCountMark.str() + description);
}

void UploadRun::Summarise() {
  TellCaller(std::string(kLineEnd) + std::string(kLineEnd) + Colour(15) +
             std::to_string(file_count_) + Colour(3) + " file(s) transferred for " + Colour(15) +
             "UPLOAD." + Colour(3) + std::string(kLineEnd));
  WriteLocalText(door_, std::string(kLineEnd) + Colour(7) + "-- User " +
                            std::to_string(r_.UserNumber) + " uploaded " +
                            std::to_string(total_kb_) + " kb, " + std::to_string(file_count_) +
                            " files" + std::string(kLineEnd) + std::string(kLineEnd));
}

}  // namespace

bool IsWantedFile(const Door& door, std::string_view name) {
  std::string wanted = common::UpperCase(common::Cut(name, 12));
  const RunState& r = door.run();
  for (std::size_t i = 0; i < r.UnwantedFileCount && i < kMaxListEntries; ++i) {
    if (r.UnwantedFiles[i] == wanted) return false;
  }
  return true;
}

std::uint32_t CreditedKilobytes(const Door& door, std::string_view extension,
                                std::uint32_t kilobytes) {
  const RunState& r = door.run();
  if (r.ArchiveExtensionCount == 0) return kilobytes;
  for (std::size_t i = 0; i < r.ArchiveExtensionCount && i < kMaxListEntries; ++i) {
    if (r.ArchiveExtensions[i] == extension) return kilobytes;
  }
  return kilobytes / 100 * r.NoArchiveCredit;
}

void ProcessUploads(Door& door) {
  ProcessUploads(door, UploadOptions{});
}

void ProcessUploads(Door& door, const UploadOptions& options) {
  StartUpdateRecord(door);
  SetPendingCredit(door, options.pending_count, options.pending_kilobytes);
  UploadRun uploads(door, options);
  const std::string pattern = platform::WithTrailingSeparator(door.run().TempDir.view()) + "*.*";
  // Arrivals are taken from a listing made before any of them is moved.
  platform::DirSearch search;
  platform::DirEntry entry;
  for (platform::Status st = search.First(pattern, kArrivalMask, entry); st.ok();
       st = search.Next(entry)) {
    uploads.Process(entry);
  }
  if (uploads.any()) uploads.Summarise();
  // Also the credit that a dead run had counted when nothing of it is left to take in.
  FinishUpdateRecord(door);
  SetPendingCredit(door, 0, 0);
  uploads.RecordProgress("");
}

}  // namespace door
