/*
 * Turns journal entries into sealed text lines and back, and replays a whole journal into a
 * JournalContents. Writing goes from fields through JournalLine to RunJournal::Write, which
 * appends at the file's end. Reading goes the other way: Replay cuts the text at line ends,
 * ParseJournalLine checks the seal and splits the fields, and Apply changes the contents built so
 * far. Order matters, because Apply wants the header first and an ARRIVED entry before any step of
 * that arrival. Replay stops at the first line that fails in either function and keeps what it
 * had.
 */
#include "door/upload/run_journal.h"

#include <array>

#include "common/crc32.h"
#include "common/sealed_line.h"

namespace door {
namespace {

// The longest journal read back; a run writes a few hundred bytes an upload.
constexpr std::size_t kMaxJournal = 4 * 1024 * 1024;

// Upper case only: a lower-case hex digit gives -1, and Number then rejects the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict on purpose: no sign, blank or prefix is accepted, and an empty text is not zero. Twenty
// characters is the length of the largest 64-bit value in decimal, 18446744073709551615.
std::optional<std::uint64_t> Number(std::string_view text, int base) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0 || digit >= base) return std::nullopt;
    const std::uint64_t next =
        value * static_cast<std::uint64_t>(base) + static_cast<unsigned>(digit);
    // Unsigned arithmetic wraps, so dividing back shows a lost top. For 18446744073709551616 the
    // value before the last digit is 1844674407370955161; times 10 plus 6 wraps to 0, and 0 / 10
    // is not that value.
    if (next / static_cast<std::uint64_t>(base) != value) return std::nullopt;  // overflow
    value = next;
  }
  return value;
}

// Reads one entry into `into`; false when the entry is not one this door writes (the journal
// is then read no further).
bool Apply(const std::vector<std::string>& f, JournalContents& into) {
  const std::string& kind = f[0];
  // These helpers index f without a bounds check, so each condition below tests f.size() before it
  // calls one.
  auto dec = [&](std::size_t i) { return Number(f[i], 10); };
  auto hex = [&](std::size_t i) { return Number(f[i], 16); };
  auto fits16 = [](std::optional<std::uint64_t> v) { return v && *v <= 0xFFFF; };
  auto fits32 = [](std::optional<std::uint64_t> v) { return v && *v <= 0xFFFFFFFFu; };
  if (kind == kJournalMagic) {
    // A header of another version is refused here, which leaves valid false and ends the replay at
    // that line.
    if (f.size() != 3 || f[1] != kJournalVersion || !fits32(hex(2))) return false;
    into.valid = true;
    into.start_time = static_cast<std::uint32_t>(*hex(2));
    return true;
  }
  // Nothing counts before the header, even when its own check sum holds.
  if (!into.valid) return false;
  if (kind == "CALLER" && f.size() == 3 && fits16(dec(1))) {
    into.has_caller = true;
    into.user_number = static_cast<std::uint16_t>(*dec(1));
    into.caller_name = f[2].substr(0, 35);
    return true;
  }
  if (kind == "UPLOADDIR" && f.size() == 2) {
    into.upload_dir = f[1].substr(0, 79);
    return true;
  }
  if (kind == "ARRIVED" && f.size() == 5 && fits32(dec(2)) && dec(3) && dec(4)) {
    // A second ARRIVED for a known name renews its size and host file identity but keeps the steps
    // already noted, and the arrival keeps its place in the order.
    ArrivalHistory* a = into.Find(f[1]);
    if (a == nullptr) {
      into.arrivals.emplace_back();
      a = &into.arrivals.back();
      // Twelve characters hold a full 8.3 name: eight, the dot and three.
      a->name = f[1].substr(0, 12);
    }
    a->size = static_cast<std::uint32_t>(*dec(2));
    a->device = *dec(3);
    a->inode = *dec(4);
    return true;
  }
  if (kind == "RECORD" && f.size() >= 4 && fits32(dec(1)) && fits16(dec(2)) && fits16(dec(3))) {
    JournaledRecord record;
    record.at = static_cast<std::uint32_t>(*dec(1));
    record.uploads = static_cast<std::uint16_t>(*dec(2));
    record.kilobytes = static_cast<std::uint16_t>(*dec(3));
    // The names start at field 4. With exactly four fields the range is empty, so a record without
    // names is accepted.
    record.names.assign(f.begin() + 4, f.end());
    into.records.push_back(std::move(record));
    return true;
  }
  if (kind == "LANDED" && f.size() == 2 && fits32(dec(1))) {
    // The last record announced at that place: an earlier one there failed and was cut away.
    for (auto it = into.records.rbegin(); it != into.records.rend(); ++it) {
      if (it->at == *dec(1)) {
        it->landed = true;
        break;
      }
    }
    // A LANDED that matches no record changes nothing and does not end the journal.
    return true;
  }
  if (f.size() < 2) return false;
  // Every other entry is about an arrival written down before; of one that is not, nothing is
  // believed.
  ArrivalHistory* a = into.Find(f[1]);
  if (a == nullptr) return false;
  if (kind == "UNWANTED" && f.size() == 2) {
    a->unwanted = true;
  } else if (kind == "COUNTED" && f.size() == 3 && fits16(dec(2))) {
    a->counted = true;
    a->kilobytes = static_cast<std::uint16_t>(*dec(2));
  } else if (kind == "DESCRIBED" && f.size() == 3) {
    a->description = f[2].substr(0, 77);
  } else if (kind == "COPYING" && f.size() == 3) {
    a->copy_name = f[2];
    // A new COPYING takes back an earlier COPIED, since the copy now under way is not yet whole.
    // PLACING below does the same to placed and left.
    a->copied = false;
  } else if (kind == "COPIED" && f.size() == 5 && dec(3) && dec(4)) {
    a->copy_name = f[2];
    a->copied = true;
    a->copy_device = *dec(3);
    a->copy_inode = *dec(4);
  } else if (kind == "PLACING" && f.size() == 3) {
    a->stored = f[2].substr(0, 12);
    a->placed = false;
    a->left = false;
  } else if (kind == "PLACED" && f.size() == 3) {
    a->stored = f[2].substr(0, 12);
    a->placed = true;
  } else if (kind == "APPEND" && f.size() == 6 && dec(2) && *dec(2) < 16 && dec(3) &&
             *dec(3) <= 3 && fits32(dec(4))) {
    JournaledLine line;
    line.file = static_cast<JournalFile>(*dec(3));
    line.at = static_cast<std::uint32_t>(*dec(4));
    line.line = f[5].substr(0, 255);
    // The map is keyed by step, so a step announced again replaces the earlier line and position;
    // the last announcement counts.
    a->lines[static_cast<int>(*dec(2))] = std::move(line);
  } else if (kind == "LEFT" && f.size() == 2) {
    a->left = true;
  } else if (kind == "DONE" && f.size() == 2) {
    a->done = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::uint32_t JournalChecksum(std::string_view text) {
  return common::Crc32(text);
}

// The pointer leads into the arrivals vector, so it holds only until another arrival is added. The
// comparison is exact, including case.
ArrivalHistory* JournalContents::Find(std::string_view name) {
  for (ArrivalHistory& a : arrivals) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Escaping each field before joining lets a single blank serve as the separator; the seal is put
// on last, over the escaped text.
std::string JournalLine(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) {
    if (!text.empty()) text += ' ';
    text += common::EscapeField(field);
  }
  return common::SealedLine(text);
}

std::optional<std::vector<std::string>> ParseJournalLine(std::string_view line) {
  const std::optional<std::string_view> sealed = common::OpenSealedLine(line);
  if (!sealed) return std::nullopt;
  const std::string_view text = *sealed;
  std::vector<std::string> fields;
  std::size_t from = 0;
  // The test is <= so that an empty last field is still seen: after "DESCRIBED A.ZIP " (16
  // characters) from is 16, and one more, empty word is taken.
  while (from <= text.size()) {
    const std::size_t blank = text.find(' ', from);
    const std::string_view word =
        text.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from);
    std::optional<std::string> field = common::UnescapeField(word);
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    if (blank == std::string_view::npos) break;
    from = blank + 1;
  }
  // Apply reads f[0] without looking, and this line is what guarantees it is there and not empty.
  if (fields.empty() || fields[0].empty()) return std::nullopt;
  return fields;
}

JournalContents Replay(std::string_view text) {
  JournalContents contents;
  if (text.size() > kMaxJournal) text = text.substr(0, kMaxJournal);
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) break;  // cut short by a crash
    const std::optional<std::vector<std::string>> fields =
        ParseJournalLine(text.substr(from, end - from));
    if (!fields || !Apply(*fields, contents)) break;
    from = end + 1;
    // Moved only after the entry was applied, so it points just behind the last accepted line end.
    // If the first line is 30 bytes and its end, good_length becomes 31.
    contents.good_length = static_cast<std::uint32_t>(from);
  }
  return contents;
}

bool RunJournal::Write(const std::vector<std::string>& fields, bool durable) {
  // One failure closes the journal for good: each later call returns false at once, so no entry
  // can follow a gap.
  if (failed_ || !file_.is_open()) return false;
  const std::string line = JournalLine(fields) + "\n";
  std::uint32_t size = 0;
  std::uint32_t written = 0;
  // The chain stops at the first failing call, and a short write counts as a failure even when the
  // call itself reports success.
  bool ok = file_.Size(size).ok() && file_.Seek(size).ok() &&
            file_.Write(line.data(), static_cast<std::uint32_t>(line.size()), written).ok() &&
            written == line.size();
  if (ok && durable) ok = file_.Sync().ok();
  if (!ok) {
    // A part of a line would end the journal for every reader: cut it away again, and take no
    // step on the strength of it.
    file_.TruncateAt(size);
    failed_ = true;
  }
  return ok;
}

// Takes the good_length that Replay found. The cut is synced so that entries appended later cannot
// meet the torn tail again after a crash; when the length already fits, nothing is written.
bool RunJournal::CutTo(std::uint32_t length) {
  std::uint32_t size = 0;
  if (!file_.Size(size).ok()) return false;
  if (size == length) return true;
  return file_.TruncateAt(length).ok() && file_.Sync().ok();
}

}  // namespace door
