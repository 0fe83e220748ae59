// Bimodem's log (BIMODEM.LOG) turned into the DSZ-style log for FileDoor: whatever the log
// holds, the DSZ log has exactly one line for every line that reports a sent file ("S" in
// column 12) that can still be opened for writing and whose rate is not " 0.0", in order, each
// built from that line's columns and the file's size. Nothing ends the run.
#include <string>
#include <vector>

#include "door/transfer/bimodem/convert_transfer_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kDszLog = "C:\\DSZ\\DSZ.LOG";
constexpr std::uint8_t kNoBimodemLog = 0x01;

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The size of `name` when it can be opened for reading and writing. The DSZ log itself, which
// a line may name too, has the size of what has been written to it so far.
std::optional<std::uint32_t> SizeForWriting(const std::string& name, const std::string& written) {
  platform::DosFile file;
  if (!file.Open(name, platform::OpenMode::kReadWrite).ok()) return std::nullopt;
  std::uint32_t size = 0;
  const bool sized = file.Size(size).ok();
  file.Close();
  if (!sized) return std::nullopt;
  std::string host;
  if (platform::ResolvePath(name, host).ok() && host == HostOf(kDszLog)) {
    return static_cast<std::uint32_t>(written.size());
  }
  return size;
}

// The DSZ log for the lines of a Bimodem log.
std::string ExpectedDszLog(const std::string& bimodem_log, std::uint16_t baud) {
  std::string out;
  for (std::string line : DosTextLines(bimodem_log)) {
    if (line.size() <= 12 || line[11] != 'S') continue;
    line.resize(255, ' ');
    std::string name = line.substr(42, 80);
    name = name.substr(0, name.find(' '));
    const std::optional<std::uint32_t> size = SizeForWriting(name, out);
    if (!size || line.substr(33, 4) == " 0.0") continue;
    // Every number after a blank; a five-digit cps gets one of its own after "bps".
    const std::string cps = line.substr(30, 5);
    out += "S " + PadLeft(std::to_string(*size), 6) + " " + PadLeft(std::to_string(baud), 5) +
           " bps" + (cps[0] == ' ' ? "" : " ") + cps + " cps " + "  0 errors     0 4096 " + name +
           " -1\r\n";
  }
  return out;
}

// Input: flags, the baud rate (16 bits), Bimodem's log.
void ConvertLog(FuzzInput& input) {
  static const bool made = [] {
    testing_support::CallerFixture& world = World();
    testing_support::MakeHostDir(world.Host("DSZ"));
    testing_support::MakeHostDir(world.Host("FILES"));
    testing_support::WriteHostFile(world.Host("FILES/A.ZIP"), std::string(1234, 'a'));
    testing_support::WriteHostFile(world.Host("FILES/ZERO.ZIP"), "");
    testing_support::WriteHostFile(world.Host("FILES/RO.ZIP"), "r");
    testing_support::SetHostMode(world.Host("FILES/RO.ZIP"), 0444);
    testing_support::WriteHostFile(world.Host("BBS/HERE.ZIP"), "12345");
    return true;
  }();
  (void)made;
  const std::uint8_t flags = input.Byte();
  const std::uint16_t baud = input.Word();
  const std::string bimodem_log = input.Rest();

  auto door = PreparedDoor();
  door::RunState& r = door->run();
  r.BaudRate = baud;
  r.DszBaudRate = baud;
  r.DszLogFile = kDszLog;
  PutFile(kDszLog, std::nullopt);
  const door::BimodemWorkFiles& files = testing_support::BimodemFiles(*door);
  if (!(flags & kNoBimodemLog)) PutFile(files.BimodemLogFile.view(), bimodem_log);

  const std::optional<int> ended = ExitOf([&] { door::ConvertTransferLog(*door, files); });
  FUZZ_CHECK(!ended, "the conversion ended the run");
  const std::optional<std::string> dsz_log = GetFile(kDszLog);
  if (flags & kNoBimodemLog) {
    FUZZ_CHECK(!dsz_log, "a DSZ log without a Bimodem log");
    const std::optional<std::string> activity = GetFile("C:\\BBS\\ULD.LOG");
    FUZZ_CHECK(activity && activity->find("Bimodem <tm> LOG-file not created/in error") !=
                               std::string::npos,
               "the missing log is not in the activity log");
    PutFile("C:\\BBS\\ULD.LOG", std::nullopt);
  } else {
    FUZZ_CHECK(dsz_log, "no DSZ log");
    const std::string expected = ExpectedDszLog(bimodem_log, baud);
    FUZZ_CHECK(*dsz_log == expected,
               "DSZ log " + Show(*dsz_log) + "\n*** expected " + Show(expected));
  }
  FinishRun(*door);
}

// A Bimodem log line as the tests write it: direction in column 12, rate in 31-35, name from
// column 43.
std::string BimodemLine(char direction, std::string_view rate, std::string_view name) {
  std::string line(42, ' ');
  line.replace(0, 8, "21:45:30");
  line[11] = direction;
  line.replace(30, rate.size(), rate);
  return line + std::string(name) + " more columns\r\n";
}

}  // namespace

std::vector<std::string> Seeds() {
  return {
      SeedWriter()
          .Byte(0)
          .Word(2400)
          .Rest(BimodemLine('S', " 2345", "C:\\FILES\\A.ZIP") +
                BimodemLine('S', "    0.0", "C:\\FILES\\ZERO.ZIP") +
                BimodemLine('S', " 2345", "C:\\FILES\\RO.ZIP") +
                BimodemLine('s', " 2345", "C:\\FILES\\A.ZIP") +
                BimodemLine('R', " 2345", "C:\\FILES\\A.ZIP") +
                BimodemLine('S', " 2345", "C:\\FILES\\GONE.ZIP") + "12345678901S\r\n\r\n")
          .bytes(),
      SeedWriter()
          .Byte(0)
          .Word(38400)
          .Rest(BimodemLine('S', "12345", "HERE.ZIP") +
                BimodemLine('S', "  234", "c:\\files\\a.zip") +
                BimodemLine('S', " 2345", std::string(85, 'N')))
          .bytes(),
      SeedWriter().Byte(0).Word(0).Rest("").bytes(),
      SeedWriter().Byte(kNoBimodemLog).Word(2400).Rest("").bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::ConvertLog)
