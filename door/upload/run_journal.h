// The run journal: how every upload comes through any crash exactly once.
//
// Each run keeps a journal in its temporary directory, the hidden file .ULDRUN, which the run
// also holds locked for as long as it lives (a journal whose lock is free belongs to a run that
// died). It is a list of entries, one a line, appended and never rewritten; each line carries a
// check sum of its own, so that a line cut short by a crash is known and ends the journal there.
// An entry is on the disk (fdatasync) before anything it announces can be seen outside the
// temporary directory, and every step of every arrival is written down:
//
//   JOURNAL 1 <start>                 the run began at <start> (packed DOS date and time, hex)
//   CALLER <user> <name>              whose uploads these are
//   UPLOADDIR <dir>                   where they go
//   ARRIVED <name> <size> <dev> <ino> an arrival, and which host file it is
//   UNWANTED <name>                   it is about to be deleted
//   COUNTED <name> <kb>               its credit is counted in the batch being filled
//   RECORD <at> <uploads> <kb> <names...>
//                                     the update record of those arrivals goes to byte <at> of
//                                     FILEDOOR.UPD; whether it landed there is read back
//   LANDED <at>                       that record is written
//   DESCRIBED <name> <text>           the caller's description (or the one taken for it)
//   COPYING <name> <hidden>           a copy to another filesystem begins under a hidden name
//                                     in the upload directory
//   COPIED <name> <hidden> <dev> <ino> that copy is whole and on the disk
//   PLACING <name> <stored>           about to be renamed to <stored> in the upload directory
//   PLACED <name> <stored>            it is there
//   APPEND <name> <step> <kind> <at> <line>
//                                     line <step> of its lines (list, upload log, activity log)
//                                     goes to byte <at> of that file; read back the same way
//   LEFT <name>                       it stays in the temporary directory for a later run
//   DONE <name>                       nothing of it is left to do
//
// Recovery reads the journal back (Replay), checks each announced effect against what is on
// the disk (a renamed file by its device and inode, a line or record by its bytes at its
// position), and finishes exactly what is missing, appending its own entries to the same
// journal; a crash during recovery is recovered the same way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace door {

// Which file a journaled line goes to; recovery maps it to this BBS's own file, never to a
// path the journal names.
enum class JournalFile : std::uint8_t {
  kFileList = 0,     // FILES.BBS of the upload directory
  kPrivateList = 1,  // PFILES.BBS
  kUploadLog = 2,    // FileDoor's upload log
  kActivityLog = 3,  // SYSTEM.LOG or ULD.LOG
};

struct JournaledLine {
  JournalFile file = JournalFile::kActivityLog;
  std::uint32_t at = 0;
  std::string line;
};

// Everything the journal says of one arrival.
struct ArrivalHistory {
  std::string name;
  std::uint32_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool unwanted = false;
  bool counted = false;
  std::uint16_t kilobytes = 0;
  std::optional<std::string> description;
  std::string copy_name;  // the hidden copy in the upload directory, if one was begun
  bool copied = false;
  std::uint64_t copy_device = 0;
  std::uint64_t copy_inode = 0;
  std::string stored;  // the name it is being placed (or was placed) under
  bool placed = false;
  std::map<int, JournaledLine> lines;  // by step
  bool left = false;
  bool done = false;
};

// An update record the journal announced, with the arrivals it credits.
struct JournaledRecord {
  std::uint32_t at = 0;
  std::uint16_t uploads = 0;
  std::uint16_t kilobytes = 0;
  std::vector<std::string> names;
  bool landed = false;  // the journal says so; otherwise the update file is read back
};

struct JournalContents {
  bool valid = false;  // the first line is this door's journal header
  std::uint32_t start_time = 0;
  bool has_caller = false;
  std::uint16_t user_number = 0;
  std::string caller_name;
  std::string upload_dir;
  std::vector<ArrivalHistory> arrivals;  // in the order they were first written down
  std::vector<JournaledRecord> records;
  std::uint32_t good_length = 0;  // bytes of whole, sound lines

  ArrivalHistory* Find(std::string_view name);
};

// The check sum of the journal's lines (CRC-32), also good for making names from texts.
std::uint32_t JournalChecksum(std::string_view text);
// One journal line (without its line end) for the fields given; texts are escaped.
std::string JournalLine(const std::vector<std::string>& fields);
// The fields of a line, or nothing when its check sum does not hold.
std::optional<std::vector<std::string>> ParseJournalLine(std::string_view line);
// Reads a whole journal's text back. Stops at the first line that is not sound.
JournalContents Replay(std::string_view text);

// The journal of one run, open and locked (the run's own, or a dead run's taken over by
// recovery). Appends entries; Note() puts them on the disk before it returns.
class RunJournal {
 public:
  explicit RunJournal(platform::DosFile& file) : file_(file) {}

  // Appends an entry; with `durable`, it and every entry before it are on the disk before this
  // returns. False when the journal could not be written (a full disk): the step it announces
  // must not be taken then.
  bool Write(const std::vector<std::string>& fields, bool durable);
  bool Note(const std::vector<std::string>& fields) { return Write(fields, true); }
  // Cuts a torn last line away before new entries follow the sound ones.
  bool CutTo(std::uint32_t length);

  const std::string& path() const { return file_.path(); }
  bool failed() const { return failed_; }

 private:
  platform::DosFile& file_;
  bool failed_ = false;
};

// The name of the journal in a run's temporary directory; the dot keeps it out of the DOS view,
// so it is never taken for an upload.
inline constexpr std::string_view kJournalName = ".ULDRUN";
inline constexpr std::string_view kJournalMagic = "JOURNAL";
inline constexpr std::string_view kJournalVersion = "1";

}  // namespace door
