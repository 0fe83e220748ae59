/*
 * Turns the fixed-offset record the BBS leaves for the door into the caller's fields of the run
 * state. The installed kind decides whether there is a record to read, how long it is and whether
 * the time limit is signed. ReadExitInfo loads the whole record into a zeroed buffer before it
 * sets a field, then picks numbers out with Word and strings with Text; a failed load goes to
 * EndRun instead.
 */
#include "door/bbs/read_exit_info.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/bbs_kinds.h"
#include "door/bbs/bbs_kind.h"
#include "door/bbs/drop_files.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/files.h"

namespace door {
namespace {

constexpr std::size_t kNameWidth = 35;
constexpr std::size_t kCityWidth = 25;

std::uint16_t Word(std::span<const std::uint8_t> record, std::size_t offset) {
  // Low byte first: 60h 09h gives 0960h, which is 2400.
  return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// A length-prefixed string of at most `width` characters at `offset`. A count byte beyond the
// field's width would read into the next field; it is taken as the width.
std::string_view Text(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width) {
  std::size_t length = record[offset];
  if (length > width) length = width;
  return std::string_view(reinterpret_cast<const char*>(&record[offset + 1]), length);
}

}  // namespace

void ReadExitInfo(Door& door) {
  RunState& r = door.run();
  const common::BbsKindEntry& kind = InstalledBbsKind(door);
  std::array<std::uint8_t, common::kLongestExitInfo> record{};

  if ((kind.drop_files & common::kDropExitInfo) != 0) {
    const std::string path = DropFilePath(door, "EXITINFO.BBS");
    const std::uint32_t size = kind.exit_info_size;
    platform::DosFile file;
    if (!file.Open(path, platform::OpenMode::kRead).ok()) EndRun(door, "Error on EXITINFO.BBS");
    std::uint32_t got = 0;
    // A good status is not enough: with got below size, the record's tail would be the buffer's
    // zeros.
    if (!file.Seek(0).ok() || !file.Read(record.data(), size, got).ok() || got < size) {
      file.Close();
      EndRun(door, "Error on EXITINFO.BBS");
    }
    file.Close();

    r.LocalMode = Word(record, kExitInfoBaudRate) == 0;
    r.CallerName = Text(record, kExitInfoName, kNameWidth);
    r.CallerCity = Text(record, kExitInfoCity, kCityWidth);
    const std::uint16_t time_limit = Word(record, kExitInfoTimeLimit);
    r.TimeLimit = kind.signed_time_limit ? std::int32_t{static_cast<std::int16_t>(time_limit)}
                                         : std::int32_t{time_limit};
    r.UserNumber = Word(record, kExitInfoUserNumber);
    if ((record[kExitInfoAttribute] & kExitInfoAnsiBit) == 0) {
      door.run().ClearScreenText = "\x0c";
      r.AnsiColour = false;
    }
  }
  // Stands outside the block because the zeroed buffer gives 0 when no record is read. The largest
  // product, 65535 * 1024 = 67107840, fits 32 bits.
  r.ByteLimit = std::uint32_t{Word(record, kExitInfoKilobytes)} * 1024u;
}

}  // namespace door
