// FileDoor's update file (FILEDOOR.UPD), appended to whatever bytes it already holds: the file
// keeps its whole records unchanged, an incomplete last record is replaced, and it grows by one
// 325-byte record per batch of up to 20 uploads, so its length ends a multiple of 325. A run
// without uploads leaves it alone; one that cannot write it ends with "Unable to create " and
// its name, and leaves it as it was.
#include <string>
#include <vector>

#include "door/upload/update_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kUpdateFile = "C:\\QUICKBBS\\FILEDOOR.UPD";
constexpr std::uint8_t kNoFile = 0x01;
constexpr std::uint8_t kReadOnly = 0x02;

void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

std::string Record(std::uint16_t user, std::string_view name, std::uint16_t count,
                   std::uint16_t kilobytes) {
  std::string record(door::kUpdateRecordSize, '\0');
  record[door::kUpdMarker] = 1;
  PutWord(record, door::kUpdUserNumber, user);
  record.replace(door::kUpdCallerName, name.size(), name);
  PutWord(record, door::kUpdUploadCount, count);
  PutWord(record, door::kUpdKilobytes, kilobytes);
  record[door::kUpdSignature] = 0x4A;
  record[door::kUpdSignature + 1] = 0x53;
  return record;
}

// Input: flags, the user number, the caller's name (sized), the number of uploads and the
// credited kilobytes of each (16 bits), then the update file as it was (the rest).
void AppendRecords(FuzzInput& input) {
  static const bool made = (testing_support::MakeHostDir(World().Host("QUICKBBS")), true);
  (void)made;
  const std::uint8_t flags = input.Byte();
  const std::uint16_t user = input.Word();
  const std::string name = input.Sized();
  std::vector<std::uint16_t> uploads(input.Byte());
  for (std::uint16_t& kilobytes : uploads) kilobytes = input.Word();
  const std::string old = input.Rest();

  const std::string host = HostOf(kUpdateFile);
  if (testing_support::HostExists(host)) testing_support::SetHostMode(host, 0644);
  PutFile(kUpdateFile, flags & kNoFile ? std::nullopt : std::optional<std::string_view>(old));
  const bool read_only = (flags & kReadOnly) && !(flags & kNoFile);
  if (read_only) testing_support::SetHostMode(host, 0444);

  auto door = PreparedDoor();
  door::RunState& r = door->run();
  r.UserNumber = user;
  r.CallerName = name;
  const std::string stored_name(r.CallerName.view());
  const std::optional<int> ended = ExitOf([&] {
    door::StartUpdateRecord(*door);
    for (std::uint16_t kilobytes : uploads) door::AddToUpdateRecord(*door, kilobytes);
    door::FinishUpdateRecord(*door);
  });
  const std::optional<std::string> now = GetFile(kUpdateFile);

  if (uploads.empty() || read_only) {
    FUZZ_CHECK(ended.has_value() == (read_only && !uploads.empty()), "");
    if (ended) {
      FUZZ_CHECK(
          ended == door::kExitFatal && EndedWith("Unable to create " + std::string(kUpdateFile)),
          Show(*World().console_output));
    }
    FUZZ_CHECK((flags & kNoFile) ? !now : now == old, "the update file changed");
    if (!ended) FinishRun(*door);
    return;
  }

  FUZZ_CHECK(!ended, "the update file ended the run: " + Show(*World().console_output));
  std::string expected = (flags & kNoFile) ? "" : old;
  expected.resize(expected.size() / door::kUpdateRecordSize * door::kUpdateRecordSize);
  std::uint16_t count = 0;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    ++count;
    sum = static_cast<std::uint16_t>(sum + uploads[i]);
    if (count == door::kUploadsPerRecord || i + 1 == uploads.size()) {
      expected += Record(user, stored_name, count, sum);
      count = 0;
      sum = 0;
    }
  }
  FUZZ_CHECK(now && now->size() % door::kUpdateRecordSize == 0,
             "length " + std::to_string(now ? now->size() : 0));
  FUZZ_CHECK(*now == expected, "update file of " + std::to_string(now->size()) +
                                   " bytes differs from the expected " +
                                   std::to_string(expected.size()));
  FinishRun(*door);
}

}  // namespace

std::vector<std::string> Seeds() {
  auto seed = [](std::uint8_t flags, std::string_view name, std::vector<std::uint16_t> uploads,
                 std::string_view old) {
    SeedWriter w;
    w.Byte(flags).Word(17).Sized(name).Byte(static_cast<std::uint8_t>(uploads.size()));
    for (std::uint16_t kilobytes : uploads) w.Word(kilobytes);
    return w.Rest(old).bytes();
  };
  return {
      seed(0, "Joe Caller", {10, 20, 30}, ""),
      seed(kNoFile, "Joe Caller", std::vector<std::uint16_t>(45, 100), ""),
      seed(0, std::string(35, 'N'), std::vector<std::uint16_t>(20, 65535),
           std::string(700, '\x55')),
      seed(0, "Joe Caller", {}, "stray"),
      seed(kReadOnly, "Joe Caller", {1}, std::string(325, 'r')),
      seed(0, "", {0, 0}, std::string(324, 'x')),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::AppendRecords)
