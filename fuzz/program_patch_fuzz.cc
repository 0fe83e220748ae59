// The program file's marker search (the installer's OpenProgram) on any file: it finds the
// marker exactly when the file holds one, at the first occurrence within the first of the
// overlapping windows from the end that holds one whole; a marker at byte 0 is the installer's
// "Object error". The block is read exactly when 575 bytes follow the marker, and writing it
// back changes those 575 bytes and nothing else.
#include <algorithm>
#include <string>
#include <vector>

#include "common/config_block.h"
#include "fuzz/fuzz_support.h"
#include "installer/program_patch.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kProgram = "C:\\INST\\ULD";
constexpr std::size_t kWindow = 4096;
constexpr std::size_t kMarkerSize = common::kConfigMarkerSize;

std::string MarkerText() {
  const auto marker = common::ConfigMarker();
  return std::string(marker.begin(), marker.end());
}

// The search restated: windows from the end of the file, each following one made of the 4087
// bytes before the previous window and that window's first 9 bytes; the first occurrence in
// the first window that holds one.
std::optional<std::size_t> ExpectedMarker(const std::string& file) {
  const std::string marker = MarkerText();
  std::size_t end = file.size();
  std::size_t start = end > kWindow ? end - kWindow : 0;
  for (;;) {
    const std::size_t at = file.substr(start, end - start).find(marker);
    if (at != std::string::npos) return start + at;
    if (start == 0) return std::nullopt;
    end = start + kMarkerSize;
    start = start > kWindow - kMarkerSize ? start - (kWindow - kMarkerSize) : 0;
  }
}

// The file of an input. Raw (first byte 0): the rest is the file. Otherwise: the file's size
// (16 bits, at most 16 KB), the number of markers to put in and their places (16 bits each,
// taken modulo the size; a marker is cut at the end of the file), and a pattern repeated to
// fill the file.
std::string FileOf(FuzzInput& input) {
  if (input.Byte() == 0) return input.Rest();
  const std::size_t size = input.Word() % 16384;
  std::vector<std::size_t> places(input.Byte() % 8);
  for (std::size_t& place : places) place = size ? input.Word() % size : 0;
  std::string pattern = input.Rest();
  if (pattern.empty()) pattern = "\x55";
  std::string file(size, '\0');
  for (std::size_t i = 0; i < size; ++i) file[i] = pattern[i % pattern.size()];
  const std::string marker = MarkerText();
  for (std::size_t place : places) {
    file.replace(place, std::min(kMarkerSize, size - place), marker.substr(0, size - place));
  }
  return file;
}

void SearchMarker(FuzzInput& input) {
  static const bool made = (testing_support::MakeHostDir(World().Host("INST")), true);
  (void)made;
  const std::string file = FileOf(input);
  PutFile(kProgram, file);
  const std::string marker = MarkerText();
  const std::size_t first = file.find(marker);
  const std::size_t last = file.rfind(marker);

  installer::ProgramFile program;
  // The installer finds and opens the program file by its host path.
  const bool opened = program.OpenProgram(HostOf(kProgram), common::ConfigMarker());
  FUZZ_CHECK(opened == (first != std::string::npos), "");
  FUZZ_CHECK(program.TakeError() == 0, "");
  if (!opened) {
    program.CloseProgram();
    return;
  }
  const std::size_t at = program.marker_position();
  const std::optional<std::size_t> expected = ExpectedMarker(file);
  FUZZ_CHECK(expected == at, "marker at " + std::to_string(at) + ", expected at " +
                                 std::to_string(expected.value_or(0)));
  FUZZ_CHECK(file.compare(at, kMarkerSize, marker) == 0, "no marker where it was found");
  FUZZ_CHECK(at + kWindow >= last + kMarkerSize, "the marker at " + std::to_string(at) +
                                                     " lies a window before the last one at " +
                                                     std::to_string(last));
  if (first == last) FUZZ_CHECK(at == first, "");
  if (first > 0) FUZZ_CHECK(at > 0, "a marker after byte 0 is reported at byte 0");

  common::ConfigBlock block;
  const bool read = program.ReadConfigBlock(block);
  FUZZ_CHECK(read == (at + common::kConfigBlockSize <= file.size()), "");
  FUZZ_CHECK(program.TakeError() == 0, "");
  if (read) {
    const std::string read_bytes(block.bytes().begin(), block.bytes().end());
    FUZZ_CHECK(read_bytes == file.substr(at, common::kConfigBlockSize), "the block read");
    block.SetBbsType(2);
    block.SetSwapPath("D:\\SWAP\\");
    block.SetFossilPort(3);
    FUZZ_CHECK(program.WriteConfigBlock(block) && program.TakeError() == 0, "");
  }
  FUZZ_CHECK(program.CloseProgram() && program.TakeError() == 0, "");
  std::string after = file;
  if (read) {
    after.replace(at, common::kConfigBlockSize,
                  std::string(block.bytes().begin(), block.bytes().end()));
  }
  FUZZ_CHECK(GetFile(kProgram) == after, "the program file changed beyond the block");
}

}  // namespace

std::vector<std::string> Seeds() {
  // The marker places of the tests, in files of a pattern.
  const std::string marker = MarkerText();
  auto placed = [](std::uint16_t size, std::vector<std::uint16_t> places) {
    SeedWriter w;
    w.Byte(1).Word(size).Byte(static_cast<std::uint8_t>(places.size()));
    for (std::uint16_t place : places) w.Word(place);
    return w.Rest("ABCDEFGHIJKLMNOPQRSTUVW").bytes();
  };
  const common::ConfigBlock factory = common::ConfigBlock::Factory();
  const std::string block(factory.bytes().begin(), factory.bytes().end());
  return {
      placed(10000, {9000}),
      placed(10000, {9991}),
      placed(10000, {10000 - 4096 - 4}),
      placed(10000, {10000 - 4096 - 9}),
      placed(10000, {10000 - 4096 - 4087 - 5}),
      placed(10000, {1}),
      placed(10000, {0}),
      placed(4097, {0}),
      placed(9, {0}),
      placed(10000, {100, 9000}),
      placed(1000, {0, 500}),
      placed(10000, {}),
      SeedWriter().Byte(0).Rest("MZ" + std::string(100, '\0') + block + "tail").bytes(),
      SeedWriter().Byte(0).Rest(marker.substr(0, 8) + "X" + marker.substr(1)).bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::SearchMarker)
