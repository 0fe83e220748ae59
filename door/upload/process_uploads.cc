#include "door/upload/process_uploads.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/bbs/bbs_kind.h"
#include "door/comm/caller_console.h"
#include "door/date_stamp.h"
#include "door/door.h"
#include "door/upload/description.h"
#include "door/upload/dos_named_arrivals.h"
#include "door/upload/run_journal.h"
#include "door/upload/update_file.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/text/ascii.h"

namespace door {
namespace {

constexpr std::string_view kLineEnd = "\n\r";
constexpr std::string_view kDigits = "0123456789";
// After the arrived name, this many substitute names are tried.
constexpr int kSubstituteNames = 10;
// The directory search: read-only, directory and archive entries; hidden files are not found.
constexpr std::uint8_t kArrivalMask = 0x31;
// Hidden names tried for one copy to another filesystem.
constexpr int kCopyNamesTried = 8;

// The lines an upload leaves, in the order they are written; each is a step of the journal.
enum LineStep : int {
  kListLine = 0,
  kUploadLogLine = 1,
  kUploadedLine = 2,  // the activity log's "Upload-B"
  kRenamedLine = 3,
  kRecoveredLine = 4,
};

// The transfer's work files in the temporary directory (and the directory's own entries): never
// arrivals, never given to one.
bool IsWorkFile(Door& door, std::string_view name) {
  if (name == "." || name == "..") return true;
  for (std::string_view work : door.transfer().WorkFiles()) {
    if (name == work) return true;
  }
  return false;
}

std::string_view Extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : common::Cut(name.substr(dot + 1), 3);
}

std::string Hex8(std::uint32_t value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
  return buf;
}

bool IsFile(const platform::HostEntry& entry) {
  return entry.kind == platform::HostEntry::Kind::kFile;
}

class UploadRun {
 public:
  UploadRun(Door& door, const UploadOptions& options, RunJournal& journal, JournalContents& history)
      : door_(door), r_(door.run()), options_(options), journal_(journal), history_(history) {}

  // The arrivals the journal knows of, whose records must be read back first.
  void Resume();
  // Gives the arrivals the DOS view cannot show their 8.3 names, before the view is read.
  void NameArrivals();
  // An arrival found in the temporary directory.
  void Arrive(const platform::DirEntry& entry);
  // The last batch's record; the state the journal must be kept for.
  void Finish();
  void Summarise();
  bool any() const { return file_count_ > 0; }
  bool complete() const { return complete_ && !credit_outstanding_; }

 private:
  std::string Colour(std::uint8_t attr) const {
    return common::ColourSequence(attr, r_.AnsiColour);
  }
  // Takes an arrival as far as it can go; `fresh` for one this run found itself.
  void Continue(ArrivalHistory& a, bool fresh);
  void Reject(ArrivalHistory& a, bool fresh);
  // Counts its credit into the batch (and writes the batch's record at the 20th).
  void Count(ArrivalHistory& a);
  // True when the journal's record that credits `a` is in FileDoor's update file.
  bool Credited(const ArrivalHistory& a) const { return credited_.count(a.name) != 0; }
  // The note that writes the batch's record into the journal before the record itself.
  UpdateRecordNote RecordNote(std::optional<std::uint32_t>& noted_at);
  // After the batch's record was written or tried.
  void Recorded(bool landed, std::optional<std::uint32_t> noted_at);
  // Places it in the upload directory: the stored name, or empty when it stays where it is.
  std::string Place(ArrivalHistory& a);
  bool MakeCopy(ArrivalHistory& a, const std::string& source);
  // Removes the arrival from the temporary directory once its copy is in place.
  void RemoveSource(const ArrivalHistory& a);
  // True when the upload directory holds the arrival (or its copy) under its stored name.
  bool PlacedHere(const ArrivalHistory& a) const;
  // Writes the upload's lines; false when one of them did not reach its file (the journal keeps
  // the arrival unfinished, and a later run writes what is missing).
  bool WriteLines(ArrivalHistory& a, const std::string& stored);
  bool WriteLine(ArrivalHistory& a, int step, JournalFile file, std::string line);
  std::string PathOf(JournalFile file) const;
  std::string Source(const ArrivalHistory& a) const {
    return std::string(
        common::Cut(platform::WithTrailingSeparator(r_.TempDir.view()) + a.name, common::kMaxPath));
  }
  std::string Description(const ArrivalHistory& a) {
    // An arrival renamed by this run has its transfer program's description under the name it
    // came as.
    const auto renamed = received_as_.find(a.name);
    std::string sent;
    if (renamed != received_as_.end()) {
      const std::size_t cut = renamed->second.find_last_of("\\:");
      sent = common::UpperCase(cut == std::string::npos ? renamed->second
                                                        : renamed->second.substr(cut + 1));
    }
    return options_.mode == UploadMode::kAskCaller ? AskDescription(door_, a.name, sent)
                                                   : UnattendedDescription(door_, a.name, sent);
  }
  std::string PrivateList() const;
  // True when `destination` is a list that the door itself writes (FILES.BBS of the upload
  // directory, or PFILES.BBS where it lies there): no arrival may take that name.
  bool IsDoorList(const std::string& destination) const;
  // Text for the caller; an upload taken in for an earlier run has nobody to tell.
  void TellCaller(std::string_view text) {
    if (options_.mode == UploadMode::kAskCaller) WriteCallerText(door_, text);
  }
  bool Recovering() const { return options_.mode == UploadMode::kRecovered; }

  Door& door_;
  RunState& r_;
  const UploadOptions& options_;
  RunJournal& journal_;
  JournalContents& history_;
  // Arrivals whose credit is in a record that reached the update file.
  std::set<std::string> credited_;
  // Arrivals this run renamed to 8.3 names, with the host names they arrived under.
  std::map<std::string, std::string> received_as_;
  // Arrivals counted into the record not yet written.
  std::vector<std::string> batch_;
  bool credit_outstanding_ = false;
  bool complete_ = true;
  std::int16_t file_count_ = 0;
  std::uint32_t total_kb_ = 0;
};

void UploadRun::Resume() {
  const std::string upd = door_.config().FileDoorUpdFile();
  for (const JournaledRecord& record : history_.records) {
    const bool landed =
        record.landed ||
        HasUpdateRecordAt(upd, record.at,
                          UpdateRecordBytes(history_.user_number, history_.caller_name,
                                            record.uploads, record.kilobytes));
    if (landed) credited_.insert(record.names.begin(), record.names.end());
  }
  // By index: finishing one arrival never adds another to the list, but be safe anyway.
  for (std::size_t i = 0; i < history_.arrivals.size(); ++i) Continue(history_.arrivals[i], false);
}

void UploadRun::NameArrivals() {
  const std::span<const std::string_view> work_files = door_.transfer().WorkFiles();
  std::set<std::string> reserved(work_files.begin(), work_files.end());
  for (const ArrivalHistory& a : history_.arrivals) reserved.insert(a.name);
  DosNamedArrivals named = GiveArrivalsDosNames(door_, r_.TempDir.view(), reserved);
  received_as_ = std::move(named.received_as);
  if (!named.complete) complete_ = false;
}

void UploadRun::Arrive(const platform::DirEntry& entry) {
  const std::string& name = entry.name;
  if ((entry.attr & platform::kAttrDirectory) != 0 || IsWorkFile(door_, name)) return;
  if (history_.Find(name) != nullptr) return;  // taken care of from the journal
  ArrivalHistory a;
  a.name = name;
  const platform::HostEntry found = platform::LookAt(Source(a));
  // A link, a device, or a file that went: nothing is moved on the strength of a name.
  if (!IsFile(found)) {
    LogActivity(door_, "ULD left " + Source(a) + " alone: not a regular file");
    complete_ = false;
    return;
  }
  a.size = entry.size;
  a.device = found.device;
  a.inode = found.inode;
  if (!journal_.Write({"ARRIVED", a.name, std::to_string(a.size), std::to_string(a.device),
                       std::to_string(a.inode)},
                      false)) {
    complete_ = false;
    return;
  }
  history_.arrivals.push_back(std::move(a));
  Continue(history_.arrivals.back(), true);
}

void UploadRun::Reject(ArrivalHistory& a, bool fresh) {
  if (fresh) {
    TellCaller(std::string(kLineEnd) + Colour(14) + "Sysop implemented " + a.name +
               " as an unwanted file !" + std::string(kLineEnd));
    TellCaller("File is deleted" + std::string(kLineEnd));
  }
  if (!a.unwanted) {
    if (!journal_.Note({"UNWANTED", a.name})) {
      complete_ = false;
      return;
    }
    a.unwanted = true;
  }
  const platform::HostEntry there = platform::LookAt(Source(a));
  if (IsFile(there) && there.device == a.device && there.inode == a.inode) {
    common::DeleteFile(Source(a));
  }
  LogActivity(door_, "ULD deleted unwanted file " + a.name);
  journal_.Write({"DONE", a.name}, false);
  a.done = true;
}

UpdateRecordNote UploadRun::RecordNote(std::optional<std::uint32_t>& noted_at) {
  return [this, &noted_at](std::uint32_t at, std::uint16_t uploads, std::uint16_t kilobytes) {
    std::vector<std::string> fields = {"RECORD", std::to_string(at), std::to_string(uploads),
                                       std::to_string(kilobytes)};
    fields.insert(fields.end(), batch_.begin(), batch_.end());
    if (!journal_.Note(fields)) return false;
    noted_at = at;
    return true;
  };
}

void UploadRun::Recorded(bool landed, std::optional<std::uint32_t> noted_at) {
  if (landed && noted_at) {
    credited_.insert(batch_.begin(), batch_.end());
    journal_.Note({"LANDED", std::to_string(*noted_at)});
  } else {
    // The journal keeps these arrivals' credit for a later run.
    credit_outstanding_ = true;
  }
  batch_.clear();
}

void UploadRun::Count(ArrivalHistory& a) {
  // Not counted unless the journal knows: a record it does not know of would be written twice.
  if (!journal_.Write({"COUNTED", a.name, std::to_string(a.kilobytes)}, false)) return;
  a.counted = true;
  batch_.push_back(a.name);
  r_.UploadsUnfinished = true;
  std::optional<std::uint32_t> noted_at;
  // The update record keeps 16-bit kilobytes, as FileDoor reads it.
  const bool landed = AddToUpdateRecord(door_, a.kilobytes, RecordNote(noted_at));
  if (PendingUploads(door_) != 0) return;  // the batch is still being filled
  Recorded(landed, noted_at);
  r_.UploadsUnfinished = !complete();
}

void UploadRun::Continue(ArrivalHistory& a, bool fresh) {
  // An arrival the journal knows of but that nothing has been done to yet (its UNWANTED entry
  // may be what the crash cut off) is judged again, as a fresh one is.
  const bool untouched = !a.counted && !a.placed && a.stored.empty() && a.copy_name.empty();
  if (a.unwanted || ((fresh || untouched) && !IsWantedFile(door_, a.name))) {
    if (!a.done) Reject(a, fresh);
    return;
  }
  const bool count_first = fresh && !Recovering();
  if (!a.done) {
    if (fresh) {
      std::uint32_t kb = a.size / 1024;
      if (kb == 0) kb = 1;
      total_kb_ += kb;
      const std::uint32_t credited = CreditedKilobytes(door_, Extension(a.name), kb);
      if (credited != kb) {
        TellCaller(Colour(14) + "Note! " + Colour(3) + "The file '" + a.name +
                   "' isn't archived - Only " + std::to_string(r_.NoArchiveCredit) +
                   "% uploadcredit given..." + std::string(kLineEnd) + std::string(kLineEnd));
      }
      a.kilobytes = static_cast<std::uint16_t>(credited & 0xFFFF);
      ++file_count_;
    } else if (!a.counted) {
      std::uint32_t kb = a.size / 1024;
      if (kb == 0) kb = 1;
      a.kilobytes =
          static_cast<std::uint16_t>(CreditedKilobytes(door_, Extension(a.name), kb) & 0xFFFF);
    }
    if (count_first) Count(a);
    if (!a.description) {
      const std::string text = Description(a);
      // Written down before the upload can be seen anywhere: the next entry that goes to the
      // disk takes it along.
      journal_.Write({"DESCRIBED", a.name, text}, false);
      a.description = text;
    }
    if (r_.TouchUploads && !a.placed) {
      platform::DosFile stamp;
      if (stamp.Open(Source(a), platform::OpenMode::kReadWrite).ok()) {
        stamp.SetTime(r_.StartTime);
        stamp.Close();
      }
    }
    const std::string stored = Place(a);
    if (stored.empty()) {
      if (!a.done) {
        // Still in the temporary directory: not listed; a later run takes it in.
        if (!a.left) journal_.Note({"LEFT", a.name});
        a.left = true;
        complete_ = false;
      }
      return;
    }
    if (!count_first && (!a.counted || !Credited(a))) Count(a);
    if (!WriteLines(a, stored)) {
      complete_ = false;
      return;
    }
    journal_.Write({"DONE", a.name}, false);
    a.done = true;
    return;
  }
  // Done earlier, but its record never reached the update file: counted again, once it is
  // known to lie in the upload directory.
  if (a.counted && !Credited(a) && PlacedHere(a)) Count(a);
}

bool UploadRun::PlacedHere(const ArrivalHistory& a) const {
  if (a.stored.empty()) return false;
  const platform::HostEntry there = platform::LookAt(r_.UploadDir.str() + a.stored);
  if (!IsFile(there)) return false;
  if (a.copied) return there.device == a.copy_device && there.inode == a.copy_inode;
  return there.device == a.device && there.inode == a.inode;
}

void UploadRun::RemoveSource(const ArrivalHistory& a) {
  const std::string source = Source(a);
  const platform::HostEntry there = platform::LookAt(source);
  if (!IsFile(there) || there.device != a.device || there.inode != a.inode) return;
  if (platform::EraseFile(source).ok()) platform::SyncDirectoryOf(source);
}

bool UploadRun::MakeCopy(ArrivalHistory& a, const std::string& source) {
  const std::string dir = r_.UploadDir.str();
  for (int attempt = 0; attempt < kCopyNamesTried; ++attempt) {
    const std::string hidden =
        ".ULD" +
        Hex8(JournalChecksum(r_.TempDir.str() + "\\" + a.name + "#" + std::to_string(attempt)));
    if (platform::LookAt(dir + hidden).kind != platform::HostEntry::Kind::kMissing) continue;
    if (!journal_.Note({"COPYING", a.name, hidden})) return false;
    a.copy_name = hidden;
    const platform::Status copied = platform::CopyToNewFile(source, dir + hidden);
    if (copied.error() == platform::DosError::kFileExists) continue;
    if (!copied.ok()) return false;
    const platform::HostEntry copy = platform::LookAt(dir + hidden);
    if (!IsFile(copy) || !journal_.Write({"COPIED", a.name, hidden, std::to_string(copy.device),
                                          std::to_string(copy.inode)},
                                         false)) {
      platform::EraseFile(dir + hidden);
      return false;
    }
    a.copied = true;
    a.copy_device = copy.device;
    a.copy_inode = copy.inode;
    return true;
  }
  return false;
}

std::string UploadRun::Place(ArrivalHistory& a) {
  const std::string dir = r_.UploadDir.str();
  // Placed before a crash: the stored name holds this very file.
  if (PlacedHere(a)) {
    if (!a.placed) journal_.Write({"PLACED", a.name, a.stored}, false);
    a.placed = true;
    if (a.copied) RemoveSource(a);
    return a.stored;
  }
  const std::string source = Source(a);
  const platform::HostEntry there = platform::LookAt(source);
  const bool source_here = IsFile(there) && there.device == a.device && there.inode == a.inode;
  // A copy begun before a crash: kept when it is whole and ours, else it goes (a stray copy is
  // never listed).
  if (!a.copy_name.empty()) {
    const platform::HostEntry copy = platform::LookAt(dir + a.copy_name);
    const bool whole =
        a.copied && IsFile(copy) && copy.device == a.copy_device && copy.inode == a.copy_inode;
    if (!whole) {
      if (IsFile(copy) && copy.ours) platform::EraseFile(dir + a.copy_name);
      a.copy_name.clear();
      a.copied = false;
    }
  }
  if (!source_here && !a.copied) {
    // Neither here nor there: nothing left to place (a journal that promised more than the
    // disk holds).
    LogActivity(door_, "ULD found no upload " + source + " to place");
    journal_.Write({"DONE", a.name}, false);
    a.done = true;
    return {};
  }
  // The upload's own data reaches the disk before its new name is reported anywhere.
  if (source_here) {
    platform::DosFile data;
    if (data.Open(source, platform::OpenMode::kRead).ok()) data.Sync();
  }
  // A copy already made goes on as a copy; DOS moves between drives by copying too.
  bool across = a.copied || !platform::EqualsIgnoringCase(std::string_view(source).substr(0, 2),
                                                          std::string_view(dir).substr(0, 2));
  std::string destination(common::Cut(dir + a.name, common::kMaxPath));
  for (int tried = 0; tried <= kSubstituteNames; ++tried) {
    if (tried > 0) destination.back() = kDigits[static_cast<std::size_t>(tried - 1)];
    // A name held by anything (a file, a directory, a dangling link) is taken.
    if (IsDoorList(destination) ||
        platform::LookAt(destination).kind != platform::HostEntry::Kind::kMissing) {
      continue;
    }
    const std::string stored(
        std::string_view(destination).substr(destination.find_last_of("\\:") + 1));
    if (!across) {
      if (!journal_.Note({"PLACING", a.name, stored})) break;
      a.stored = stored;
      const platform::Status moved = platform::RenameWithinFilesystem(source, destination);
      if (moved.ok()) {
        platform::SyncDirectoryOf(destination);
        platform::SyncDirectoryOf(source);
        journal_.Write({"PLACED", a.name, stored}, false);
        a.placed = true;
        return stored;
      }
      if (moved.error() == platform::DosError::kFileExists) continue;
      if (moved.error() != platform::DosError::kNotSameDevice) break;
      across = true;
    }
    // Another filesystem: a whole, synced copy under a hidden name first, then its real name,
    // and only then the original goes.
    if (!a.copied && !MakeCopy(a, source)) break;
    if (!journal_.Note({"PLACING", a.name, stored})) break;
    a.stored = stored;
    const platform::Status moved = platform::RenameWithinFilesystem(dir + a.copy_name, destination);
    if (moved.ok()) {
      platform::SyncDirectoryOf(destination);
      journal_.Write({"PLACED", a.name, stored}, false);
      a.placed = true;
      RemoveSource(a);
      return stored;
    }
    if (moved.error() != platform::DosError::kFileExists) break;
  }
  if (a.copied || !a.copy_name.empty()) {
    platform::EraseFile(dir + a.copy_name);
    a.copy_name.clear();
    a.copied = false;
  }
  // Every free name failed or all eleven are taken: the upload stays where it is, never lost.
  LogActivity(door_, "Unable to move " + source);
  LogActivity(door_, "File is left in temporary directory");
  return {};
}

std::string UploadRun::PrivateList() const {
  return PrivateListPath(door_, platform::WithTrailingSeparator(r_.StartDir.view()));
}

bool UploadRun::IsDoorList(const std::string& destination) const {
  const std::string upper = common::UpperCase(destination);
  if (upper == common::UpperCase(r_.UploadDir.str() + "FILES.BBS")) return true;
  const std::string private_list = PrivateList();
  return upper == common::UpperCase(private_list) || platform::SameFile(destination, private_list);
}

std::string UploadRun::PathOf(JournalFile file) const {
  switch (file) {
    case JournalFile::kFileList:
      return r_.UploadDir.str() + "FILES.BBS";
    case JournalFile::kPrivateList:
      return PrivateListPath(door_);
    case JournalFile::kUploadLog:
      return r_.UploadLogFile.str();
    case JournalFile::kActivityLog:
      return ActivityLogPath(door_);
  }
  return {};
}

bool UploadRun::WriteLine(ArrivalHistory& a, int step, JournalFile file, std::string line) {
  const auto known = a.lines.find(step);
  if (known != a.lines.end()) {
    // Announced before a crash: written when its bytes stand where the journal said, else
    // written now, the same line.
    if (common::HasTextLineAt(PathOf(known->second.file), known->second.at, known->second.line)) {
      return true;
    }
    file = known->second.file;
    line = known->second.line;
  }
  const auto note = [&](std::uint32_t at) {
    if (!journal_.Note({"APPEND", a.name, std::to_string(step),
                        std::to_string(static_cast<int>(file)), std::to_string(at), line})) {
      return false;
    }
    a.lines[step] = JournaledLine{file, at, line};
    return true;
  };
  if (file == JournalFile::kActivityLog) return AppendActivityLine(door_, line, note);
  return common::AppendTextLine(PathOf(file), line, note);
}

bool UploadRun::WriteLines(ArrivalHistory& a, const std::string& stored) {
  bool all = true;
  const std::string destination = r_.UploadDir.str() + stored;
  std::string description = a.description.value_or(std::string());
  JournalFile list = JournalFile::kFileList;
  if (!description.empty() && description[0] == '/' && r_.PrivateUploads) {
    description.erase(0, 1);
    list = JournalFile::kPrivateList;
  }
  if (!WriteLine(a, kListLine, list,
                 common::PadRight(stored, 13) + r_.FilesCountMark.str() + description)) {
    all = false;
    const auto known = a.lines.find(kListLine);
    ReportFailure(door_, "Upload " + destination + " placed but not listed: unable to write " +
                             PathOf(known != a.lines.end() ? known->second.file : list));
  }
  if (!r_.UploadLogFile.empty() &&
      !WriteLine(a, kUploadLogLine, JournalFile::kUploadLog,
                 DateTimeStamp(door_.clock()) + " " + destination + " - " + r_.CallerName.str())) {
    all = false;
    ReportFailure(
        door_, "Unable to write the upload log " + r_.UploadLogFile.str() + " for " + destination);
  }
  if (ActivityLogPath(door_).empty()) return all;
  all = WriteLine(a, kUploadedLine, JournalFile::kActivityLog,
                  ActivityLine(door_, "Upload-B " + r_.UploadDir.str() + a.name)) &&
        all;
  if (stored != a.name) {
    all = WriteLine(a, kRenamedLine, JournalFile::kActivityLog,
                    ActivityLine(door_, "ULD renamed file, already dupe in upload directory")) &&
          all;
  }
  if (Recovering()) {
    all = WriteLine(a, kRecoveredLine, JournalFile::kActivityLog,
                    ActivityLine(door_, "ULD recovered " + a.name + " of " + r_.CallerName.str() +
                                            " from the interrupted run in " + r_.TempDir.str())) &&
          all;
  }
  return all;
}

void UploadRun::Finish() {
  if (PendingUploads(door_) != 0) {
    std::optional<std::uint32_t> noted_at;
    Recorded(FinishUpdateRecord(door_, RecordNote(noted_at)), noted_at);
    SetPendingCredit(door_, 0, 0);
  }
  r_.UploadsUnfinished = !complete();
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

bool ProcessUploads(Door& door) {
  return ProcessUploads(door, UploadOptions{});
}

bool ProcessUploads(Door& door, const UploadOptions& options) {
  JournalContents fresh;
  JournalContents& history = options.history != nullptr ? *options.history : fresh;
  RunJournal& journal = options.journal != nullptr ? *options.journal : door.journal();
  StartUpdateRecord(door);
  SetPendingCredit(door, 0, 0);
  UploadRun uploads(door, options, journal, history);
  uploads.Resume();
  uploads.NameArrivals();
  const std::string pattern = platform::WithTrailingSeparator(door.run().TempDir.view()) + "*.*";
  // Arrivals are taken from a listing made before any of them is moved.
  platform::DirSearch search;
  platform::DirEntry entry;
  for (platform::Status st = search.First(pattern, kArrivalMask, entry); st.ok();
       st = search.Next(entry)) {
    uploads.Arrive(entry);
  }
  if (uploads.any()) uploads.Summarise();
  uploads.Finish();
  return uploads.complete();
}

}  // namespace door
