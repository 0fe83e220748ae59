// The command line and DSZLOG: ReadCommandLine accepts exactly three switches whose first two
// are numbers by the number conversion and whose third is "@" and an existing file, keeps what
// it read in upper case and within its widths, releases the FOSSIL port it derived (and makes
// no FOSSIL request before the first switch is known good), and ends the run with the message
// of the first thing wrong otherwise. The number conversion itself agrees with its rule on
// any text.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/read_command_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::uint8_t kNoDszLog = 0x01;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CheckConversion(const std::string& text) {
  std::int32_t value = 0x5A5A5A5A;
  std::size_t error_pos = 0;
  const bool converted = common::ConvertNumber(text, value, &error_pos);
  const std::optional<std::int32_t> expected = ReferenceNumber(text);
  FUZZ_CHECK(converted == expected.has_value(), Show(text));
  if (converted) {
    FUZZ_CHECK(value == *expected, Show(text) + " gives " + std::to_string(value) + ", not " +
                                       std::to_string(*expected));
  } else {
    FUZZ_CHECK(value == 0x5A5A5A5A, "a failed conversion changed the value: " + Show(text));
    FUZZ_CHECK(error_pos >= 1 && error_pos <= text.size() + 1,
               Show(text) + ": error position " + std::to_string(error_pos));
  }
}

// The message ReadCommandLine should end with, or nothing when every switch is good.
std::optional<std::string> ExpectedMessage(const std::vector<std::string>& args,
                                           const std::optional<std::string>& dsz_log,
                                           bool& released) {
  released = false;
  if (args.size() != 3) return "Invalid number of switches supplied";
  if (!ReferenceNumber(Upper(args[0]).substr(0, 10))) return "Invalid Com-port parameter";
  released = true;
  if (!ReferenceNumber(Upper(args[1]).substr(0, 10))) return "Invalid BaudRate parameter";
  const std::string request = Upper(args[2]).substr(0, 79);
  if (request.empty() || request[0] != '@') return "FD$$$$$$ parameter not ok";
  const std::string name = request.substr(1);
  bool exists = platform::FileExists(name);
  if (name == "FD.TMP" || name == "C:\\BBS\\FD.TMP") FUZZ_CHECK(exists, "");
  if (name.empty() || name == "DIR.TMP" || name == "C:\\BBS\\DIR.TMP") FUZZ_CHECK(!exists, "");
  if (!exists) return "FD$$$$$$.TMP not found";
  if (!dsz_log || dsz_log->empty()) return "DSZLOG environment string not found";
  return std::nullopt;
}

// Input: flags, the installed FossilPort (16 bits), DSZLOG (sized), the switches (the rest,
// one a line; no switches when it is empty).
void ReadSwitches(FuzzInput& input) {
  static const bool made = [] {
    testing_support::WriteHostFile(World().Host("BBS/FD.TMP"), "C:\\FILES\\A.ZIP\r\n");
    testing_support::MakeHostDir(World().Host("BBS/DIR.TMP"));
    return true;
  }();
  (void)made;
  const std::uint8_t flags = input.Byte();
  const auto fossil_port = static_cast<std::int16_t>(input.Word());
  std::optional<std::string> dsz_log = input.Sized();
  dsz_log = dsz_log->substr(0, dsz_log->find('\0'));  // what the environment can hold
  if (flags & kNoDszLog) dsz_log.reset();
  const std::string rest = input.Rest();
  std::vector<std::string> args;
  for (std::size_t start = 0; !rest.empty();) {
    const std::size_t end = rest.find('\n', start);
    args.push_back(rest.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& arg : args) CheckConversion(arg);

  if (dsz_log) {
    setenv("DSZLOG", dsz_log->c_str(), 1);
  } else {
    unsetenv("DSZLOG");
  }
  World().config.SetFossilPort(fossil_port);
  auto door = PreparedDoor(args);
  const std::string temp_dir(door->run().TempDir.view());
  bool released = false;
  const std::optional<std::string> message = ExpectedMessage(args, dsz_log, released);
  const std::optional<int> ended = ExitOf([&] { ReadCommandLine(*door); });
  World().config.SetFossilPort(-1);

  const testing_support::FakeFossil& fossil = World().fossil;
  FUZZ_CHECK(fossil.Functions() == (released ? "05" : ""), "FOSSIL calls " + fossil.Functions());
  if (message) {
    FUZZ_CHECK(ended == door::kExitFatal && EndedWith(*message),
               "expected the message " + *message + ", console " + Show(*World().console_output));
    FUZZ_CHECK(!platform::DirExists(temp_dir), "");
    return;
  }
  FUZZ_CHECK(!ended, "ended with " + Show(*World().console_output));

  const door::RunState& r = door->run();
  const std::string port_text = Upper(args[0]).substr(0, 10);
  const auto com_port = static_cast<std::int16_t>(*ReferenceNumber(port_text));
  FUZZ_CHECK(r.ComPortText == port_text && r.ComPort == com_port, "");
  const auto port = static_cast<std::uint8_t>(fossil_port != -1 ? fossil_port : com_port - 1);
  FUZZ_CHECK(door->run().FossilPortNumber == port && fossil.calls[0].before.DX == port,
             "port " + std::to_string(door->run().FossilPortNumber));
  const std::string baud_text = Upper(args[1]).substr(0, 10);
  FUZZ_CHECK(r.BaudRateText == baud_text &&
                 r.BaudRate == static_cast<std::uint16_t>(*ReferenceNumber(baud_text)),
             "");
  FUZZ_CHECK(r.RequestListFile == Upper(args[2]).substr(1, 78), "");
  FUZZ_CHECK(r.DszLogFile == dsz_log->substr(0, 79), "");
  FinishRun(*door);
}

}  // namespace

std::vector<std::string> Seeds() {
  auto seed = [](std::uint16_t fossil_port, std::string_view dsz_log, std::string_view args,
                 std::uint8_t flags = 0) {
    return SeedWriter().Byte(flags).Word(fossil_port).Sized(dsz_log).Rest(args).bytes();
  };
  return {
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "1\n2400\n@C:\\BBS\\FD.TMP"),
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "0\n19200\n@fd.tmp"),
      seed(0, "C:\\BBS\\DSZ.LOG", "$10\n $960 \n@C:\\BBS\\FD.TMP"),
      seed(2, "C:\\BBS\\DSZ.LOG", "-1\n+2147483647\n@dir.tmp"),
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "1X\n2400\n@FD.TMP"),
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "1\n$FFFFFFFF\n@"),
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "1\n2400\nFD.TMP"),
      seed(0xFFFF, "C:\\BBS\\DSZ.LOG", "1\n2400\n@FD.TMP\nextra"),
      seed(0xFFFF, "", "1\n2400\n@FD.TMP"),
      seed(0xFFFF, "", "1\n2400\n@FD.TMP", kNoDszLog),
      seed(0xFFFF, "", ""),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::ReadSwitches)
