// The BBS's drop files EXITINFO.BBS and DORINFO1.DEF: a record of the right length gives the
// fields at their offsets (and nothing else decides them), a short or missing one ends the run
// with its message; DORINFO1.DEF is accepted exactly when it has 12 lines and its 12th is a
// whole number.
#include <string>
#include <vector>

#include "door/bbs/read_dor_info.h"
#include "door/bbs/read_exit_info.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::uint8_t kNoExitInfo = 0x10;
constexpr std::uint8_t kNoDorInfo = 0x20;

std::uint16_t WordAt(const std::string& record, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(record[offset]) |
                                    (static_cast<std::uint8_t>(record[offset + 1]) << 8));
}

std::string TextAt(const std::string& record, std::size_t offset, std::size_t width) {
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::uint8_t>(record[offset]), width);
  return record.substr(offset + 1, length);
}

std::string TrimmedOfControls(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return text.substr(start);
}

void CheckExitInfo(door::Door& door, std::uint8_t type, const std::optional<std::string>& file) {
  const door::RunState& r = door.run();
  const std::size_t size =
      type == 1 ? door::kExitInfoSizeQuickBbs : door::kExitInfoSizeRemoteAccess;
  FUZZ_CHECK(file && file->size() >= size, "a short or missing EXITINFO.BBS was accepted");
  const std::string& record = *file;
  FUZZ_CHECK(r.LocalMode == (WordAt(record, door::kExitInfoBaudRate) == 0), "");
  FUZZ_CHECK(r.CallerName == TextAt(record, door::kExitInfoName, 35),
             Show(r.CallerName.view()) + " from " + Show(record.substr(door::kExitInfoName, 36)));
  FUZZ_CHECK(r.CallerCity == TextAt(record, door::kExitInfoCity, 25),
             Show(r.CallerCity.view()) + " from " + Show(record.substr(door::kExitInfoCity, 26)));
  const bool ansi = (static_cast<std::uint8_t>(record[door::kExitInfoAttribute]) & 0x08) != 0;
  FUZZ_CHECK(r.AnsiColour == ansi, "");
  FUZZ_CHECK(door.run().ClearScreenText == (ansi ? door::kAnsiClearScreen : "\x0c"), "");
  const std::uint16_t time_limit = WordAt(record, door::kExitInfoTimeLimit);
  const std::int32_t expected_limit =
      type == 1 ? std::int32_t{static_cast<std::int16_t>(time_limit)} : std::int32_t{time_limit};
  FUZZ_CHECK(r.TimeLimit == expected_limit, std::to_string(r.TimeLimit));
  FUZZ_CHECK(r.UserNumber == WordAt(record, door::kExitInfoUserNumber), "");
  FUZZ_CHECK(r.ByteLimit == std::uint32_t{WordAt(record, door::kExitInfoKilobytes)} * 1024u, "");
}

// Input: a byte with the BBS type (bits 0-1: 1 QuickBBS, 2 Remote Access, 0 and 3 types no kind
// has, which end the run as not installed) and flags for missing files, EXITINFO.BBS (a sized
// field), DORINFO1.DEF (the rest).
void ReadDropFiles(FuzzInput& input) {
  static const bool made = (testing_support::MakeHostDir(World().Host("QUICKBBS")), true);
  (void)made;
  const std::uint8_t header = input.Byte();
  const auto type = static_cast<std::uint8_t>(header & 0x03);
  std::optional<std::string> exit_info = input.Sized();
  std::optional<std::string> dor_info = input.Rest();
  if (header & kNoExitInfo) exit_info.reset();
  if (header & kNoDorInfo) dor_info.reset();
  const std::string dir = type == 1 ? "C:\\QUICKBBS\\" : "C:\\BBS\\";
  PutFile("C:\\QUICKBBS\\EXITINFO.BBS", std::nullopt);
  PutFile("C:\\QUICKBBS\\DORINFO1.DEF", std::nullopt);
  PutFile("C:\\BBS\\EXITINFO.BBS", std::nullopt);
  PutFile("C:\\BBS\\DORINFO1.DEF", std::nullopt);
  if (type == 1 || type == 2) {
    PutFile(dir + "EXITINFO.BBS", exit_info);
    PutFile(dir + "DORINFO1.DEF", dor_info);
  }

  World().config.SetBbsType(2);
  auto door = PreparedDoor();
  World().config.SetBbsType(type);
  const std::string temp_dir(door->run().TempDir.view());

  const std::size_t size =
      type == 1 ? door::kExitInfoSizeQuickBbs : door::kExitInfoSizeRemoteAccess;
  const bool known = type == 1 || type == 2;
  const bool exit_info_bad = known && (!exit_info || exit_info->size() < size);
  const std::optional<int> exit_info_end = ExitOf([&] { door::ReadExitInfo(*door); });
  World().config.SetBbsType(2);
  FUZZ_CHECK(exit_info_end.has_value() == (exit_info_bad || !known), "");
  if (exit_info_end) {
    FUZZ_CHECK(exit_info_end == door::kExitFatal &&
                   EndedWith(known ? "Error on EXITINFO.BBS" : "ULD not installed !!!!"),
               Show(*World().console_output));
    FUZZ_CHECK(!platform::DirExists(temp_dir), "");
    return;
  }
  CheckExitInfo(*door, type, exit_info);

  std::optional<std::int32_t> minutes;
  const std::vector<std::string> lines =
      dor_info ? DosTextLines(*dor_info) : std::vector<std::string>();
  if (lines.size() >= 12) minutes = ReferenceNumber(TrimmedOfControls(lines[11]));
  const bool dor_info_bad = !dor_info || lines.size() != 12 || !minutes;
  World().config.SetBbsType(type);
  const std::optional<int> dor_info_end = ExitOf([&] { door::ReadDorInfo(*door); });
  World().config.SetBbsType(2);
  FUZZ_CHECK(dor_info_end.has_value() == dor_info_bad, "");
  if (dor_info_end) {
    FUZZ_CHECK(dor_info_end == door::kExitFatal && EndedWith("DORINFO1.DEF incorrect"),
               Show(*World().console_output));
    FUZZ_CHECK(!platform::DirExists(temp_dir), "");
    return;
  }
  if (minutes) {
    FUZZ_CHECK(door->run().TimeLeft == static_cast<std::uint16_t>(*minutes),
               std::to_string(door->run().TimeLeft));
  }
  FinishRun(*door);
}

// EXITINFO.BBS as the tests fill it: a pattern, with the fields written over it.
std::string ExitInfoRecord(std::size_t size, std::uint16_t baud, std::string_view name,
                           std::uint8_t attribute, std::uint16_t time_limit) {
  std::string record(size, '\0');
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>('a' + i % 26);
  auto word = [&](std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>(value >> 8);
  };
  word(door::kExitInfoBaudRate, baud);
  record[door::kExitInfoName] = static_cast<char>(name.size());
  record.replace(door::kExitInfoName + 1, name.size(), name);
  record[door::kExitInfoCity] = 7;
  record.replace(door::kExitInfoCity + 1, 7, "Utrecht");
  record[door::kExitInfoAttribute] = static_cast<char>(attribute);
  word(door::kExitInfoTimeLimit, time_limit);
  word(door::kExitInfoUserNumber, 17);
  word(door::kExitInfoKilobytes, 65535);
  return record;
}

std::string TwelveLines(const std::string& last, const std::string& more = "") {
  std::string text;
  for (int i = 1; i <= 11; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  return text + last + "\r\n" + more;
}

}  // namespace

std::vector<std::string> Seeds() {
  const std::string ra = ExitInfoRecord(door::kExitInfoSizeRemoteAccess, 2400, "Joe Caller", 8, 60);
  const std::string qbbs =
      ExitInfoRecord(door::kExitInfoSizeQuickBbs, 0, std::string(35, 'N'), 0, 65535);
  return {
      SeedWriter().Byte(2).Sized(ra).Rest(TwelveLines("45")).bytes(),
      SeedWriter().Byte(1).Sized(qbbs).Rest(TwelveLines("  45  ")).bytes(),
      SeedWriter().Byte(2).Sized(ra).Rest(TwelveLines("$2D", "\r\n")).bytes(),
      SeedWriter().Byte(2).Sized(ra).Rest(TwelveLines("forty")).bytes(),
      SeedWriter().Byte(1).Sized(qbbs.substr(0, 452)).Rest(TwelveLines("45")).bytes(),
      SeedWriter().Byte(2 | kNoDorInfo).Sized(ra).bytes(),
      SeedWriter().Byte(3).Sized(ra).Rest(TwelveLines("45")).bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::ReadDropFiles)
