#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/end_run.h"
#include "door/prepare_run.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_support.h"

namespace fuzzing {

void Fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\n*** property does not hold: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::fflush(stderr);
  std::abort();
}

std::string Show(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 32 && u < 127) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned{u});
      out += buf;
    }
  }
  return out + "\"";
}

std::uint8_t FuzzInput::Byte() {
  if (rest_.empty()) return 0;
  const auto value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return value;
}

std::uint16_t FuzzInput::Word() {
  const std::uint8_t low = Byte();
  return static_cast<std::uint16_t>(low | (Byte() << 8));
}

std::string FuzzInput::Sized() {
  const std::size_t length = std::min<std::size_t>(Word(), rest_.size());
  std::string bytes(rest_.substr(0, length));
  rest_.remove_prefix(length);
  return bytes;
}

std::string FuzzInput::Rest() {
  std::string bytes(rest_);
  rest_ = {};
  return bytes;
}

SeedWriter& SeedWriter::Byte(std::uint8_t value) {
  bytes_ += static_cast<char>(value);
  return *this;
}

SeedWriter& SeedWriter::Word(std::uint16_t value) {
  Byte(static_cast<std::uint8_t>(value & 0xFF));
  return Byte(static_cast<std::uint8_t>(value >> 8));
}

SeedWriter& SeedWriter::Sized(std::string_view bytes) {
  Word(static_cast<std::uint16_t>(bytes.size()));
  bytes_ += bytes;
  return *this;
}

SeedWriter& SeedWriter::Rest(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

namespace {

testing_support::CallerFixture* the_world = nullptr;

}  // namespace

testing_support::CallerFixture& World() {
  if (the_world == nullptr) {
    the_world = new testing_support::CallerFixture();
    // libFuzzer ends with exit(): the scratch tree goes then, not with the static objects.
    std::atexit([] {
      delete the_world;
      the_world = nullptr;
    });
  }
  return *the_world;
}

std::unique_ptr<door::Door> FreshDoor(std::vector<std::string> args) {
  testing_support::CallerFixture& world = World();
  world.fossil = testing_support::FakeFossil();
  world.keyboard = testing_support::FakeKeyboard();
  world.delay = testing_support::FakeDelay();
  world.children.calls.clear();
  world.console_output->clear();
  return world.MakeCallerDoor(std::move(args));
}

std::unique_ptr<door::Door> PreparedDoor(std::vector<std::string> args) {
  testing_support::CallerFixture& world = World();
  auto door = FreshDoor(std::move(args));
  const std::optional<int> ended = ExitOf([&] { PrepareRun(*door); });
  FUZZ_CHECK(!ended, "run set-up failed in the scratch world: " + Show(*world.console_output));
  return door;
}

void FinishRun(door::Door& door) {
  const std::string temp_dir(door.run().TempDir.view());
  const std::optional<int> ended = ExitOf([&] { EndRun(door, ""); });
  FUZZ_CHECK(ended == door::kExitNormal, "EndRun without a message did not end normally");
  FUZZ_CHECK(!platform::DirExists(temp_dir), "the temporary directory " + temp_dir + " is left");
}

std::optional<int> ExitOf(const std::function<void()>& step) {
  return testing_support::EndsWith(step);
}

bool EndedWith(std::string_view message) {
  const std::string line = "ULD ERROR --> " + std::string(message) + "\x07\n\r";
  return World().console_output->find(line) != std::string::npos;
}

std::string HostOf(std::string_view dos_path) {
  std::string host;
  if (!platform::ResolvePath(dos_path, host).ok()) {
    Fail("the world's path resolves", std::string(dos_path));
  }
  return host;
}

void PutFile(std::string_view dos_path, std::optional<std::string_view> bytes) {
  const std::string host = HostOf(dos_path);
  std::error_code ec;
  std::filesystem::remove(host, ec);
  if (bytes) testing_support::WriteHostFile(host, *bytes);
}

std::optional<std::string> GetFile(std::string_view dos_path) {
  const std::string host = HostOf(dos_path);
  if (!testing_support::HostExists(host)) return std::nullopt;
  return testing_support::ReadHostFile(host);
}

std::vector<std::string> DosTextLines(std::string_view bytes) {
  constexpr std::size_t kMaxLine = 255;
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::string raw;
  auto take = [&] {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    lines.push_back(raw.substr(0, kMaxLine));
    raw.clear();
  };
  for (char c : bytes) {
    if (c == '\n') {
      take();
    } else {
      raw += c;
    }
  }
  if (!raw.empty()) lines.push_back(raw.substr(0, kMaxLine));
  return lines;
}

std::optional<std::int32_t> ReferenceNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : 2147483647u;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

namespace internal {

void WriteSeedsIfAsked() {
  const char* dir = std::getenv("ULD_FUZZ_SEED_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const std::string& seed : Seeds()) {
    const std::string path = std::string(dir) + "/seed-" + std::to_string(++n);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  std::exit(0);
}

}  // namespace internal
}  // namespace fuzzing
