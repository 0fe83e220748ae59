// What the fuzz targets share: reading a structured input, writing its seeds, failing with a
// readable report, the scratch BBS world the door runs in, and plain restatements of the rules
// that several readers follow (DOS text lines, the number conversion) to compare them against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "tests/support/caller_fixture.h"

namespace fuzzing {

// Ends the run with a report on standard error; libFuzzer keeps the input that did it.
[[noreturn]] void Fail(std::string_view property, std::string_view detail = {});

// Checks a property; the detail is only built when it does not hold.
#define FUZZ_CHECK(condition, detail)                                      \
  do {                                                                     \
    if (!(condition)) ::fuzzing::Fail(#condition, std::string() + detail); \
  } while (0)

// Bytes shown as a C string literal would spell them.
std::string Show(std::string_view bytes);

// Reads a target's input as fields, front to back. Past the end every field reads as zeros or
// empty, so that every input is a valid one.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte();
  std::uint16_t Word();  // little-endian
  // A field of as many bytes as the 16-bit length before it says (fewer at the end of input).
  std::string Sized();
  // Everything not read yet.
  std::string Rest();
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Builds a seed in the form that FuzzInput reads.
class SeedWriter {
 public:
  SeedWriter& Byte(std::uint8_t value);
  SeedWriter& Word(std::uint16_t value);
  SeedWriter& Sized(std::string_view bytes);
  SeedWriter& Rest(std::string_view bytes);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A target's seeds, written into the directory named by ULD_FUZZ_SEED_DIR when that is set
// (the target then ends at once without fuzzing). Each target defines this.
std::vector<std::string> Seeds();

// The scratch world every target runs in, made on first use and kept for the whole run: drive
// C: is a fresh host directory, the current directory is C:\BBS, the clock is pinned, the
// console is recorded, EndRun throws, and the caller's side (FOSSIL driver, keyboard) is fake.
testing_support::CallerFixture& World();

// A door of the world with fresh fakes (an idle line with carrier, no keys), before PrepareRun.
std::unique_ptr<door::Door> FreshDoor(std::vector<std::string> args = {});
// A door of the world with fresh fakes, past PrepareRun: its temporary directory exists and
// its console is open. Finish it with FinishRun.
std::unique_ptr<door::Door> PreparedDoor(std::vector<std::string> args = {});
// Ends the door's run the normal way, which removes its work files and temporary directory,
// and checks that it did.
void FinishRun(door::Door& door);
// The exit code of a step that ended the run, or nothing when it returned.
std::optional<int> ExitOf(const std::function<void()>& step);
// True when the recorded console shows that the run ended with `message`.
bool EndedWith(std::string_view message);

// The host path of a DOS path of the world (drive C: only).
std::string HostOf(std::string_view dos_path);
// Writes a host file of the world, or removes it when `bytes` is nothing.
void PutFile(std::string_view dos_path, std::optional<std::string_view> bytes);
// The bytes of a host file of the world; nothing when it does not exist.
std::optional<std::string> GetFile(std::string_view dos_path);

// The lines of a DOS text file as the system reads them: a line ends at CR LF or at LF (a lone
// CR belongs to the line), character 26 ends the file, a line is cut at 255 characters, and a
// last line without a line end is still a line.
std::vector<std::string> DosTextLines(std::string_view bytes);

// The number conversion of switches and settings, restated: blanks around, an optional sign,
// decimal digits (at most 2147483647) or "$" and hexadecimal digits (at most 32 bits).
std::optional<std::int32_t> ReferenceNumber(std::string_view text);

}  // namespace fuzzing

// Defines the fuzz entry point of a target whose check is `Function(FuzzInput&)`, and the seed
// writing that ULD_FUZZ_SEED_DIR asks for.
#define FUZZ_TARGET(Function)                                                         \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                \
    ::fuzzing::internal::WriteSeedsIfAsked();                                         \
    return 0;                                                                         \
  }                                                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    ::fuzzing::FuzzInput input(data, size);                                           \
    Function(input);                                                                  \
    return 0;                                                                         \
  }

namespace fuzzing::internal {
void WriteSeedsIfAsked();
}  // namespace fuzzing::internal
