// Swap-and-exec with a real child: fills an arena with a few MB of run data, swaps it out to the
// disk and then to expanded memory while a shell script runs, and shows the door's resident
// memory before, during and after the child, as the door sees it and as the child sees it.
//
//   swap_bench [megabytes of run data, default 8]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/run_state.h"
#include "door/transfer/expanded_memory.h"
#include "door/transfer/swap_exec.h"
#include "platform/memory/arena.h"
#include "platform/memory/ems.h"
#include "platform/process/child_program.h"
#include "tests/support/endpoints.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// This process's resident memory in kB (VmRSS of /proc/self/status).
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  return hash;
}

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Starts the real child, but first looks at the world as it is once the door is swapped out.
class ObservingStarter : public platform::ChildStarter {
 public:
  explicit ObservingStarter(std::string swap_dir) : swap_dir_(std::move(swap_dir)) {}

  std::int16_t Run(std::string_view program, std::string_view parameters) override {
    resident_kb = ResidentKb();
    swap_files.clear();
    for (const auto& entry : std::filesystem::directory_iterator(swap_dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.front() == '.') {
        swap_files += "    " + name + "  " + std::to_string(entry.file_size()) + " bytes\n";
      }
    }
    const Clock::time_point start = Clock::now();
    const std::int16_t result = host_.Run(program, parameters);
    child_time = Clock::now() - start;
    return result;
  }

  long resident_kb = 0;
  std::string swap_files;
  Clock::duration child_time{};

 private:
  std::string swap_dir_;
  platform::HostChildStarter host_;
};

bool Round(const char* medium, std::size_t megabytes, door::ExpandedMemory* ems,
           const std::string& swap_host_dir) {
  std::unique_ptr<platform::Arena> arena = platform::Arena::Create((megabytes + 1) << 20);
  if (!arena) {
    std::printf("no arena of %zu MB\n", megabytes + 1);
    return false;
  }
  door::RunState* run = arena->New<door::RunState>();
  run->CallerName = "JOHN DOE";
  const std::size_t size = megabytes << 20;
  std::uint8_t* data = arena->NewArray<std::uint8_t>(size);
  std::uint32_t x = 2463534242U;  // xorshift: data that no page deduplication can fold
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<std::uint8_t>(x);
  }
  const std::uint64_t before_sum = Checksum(arena->base(), arena->used());
  const long before_kb = ResidentKb();

  ObservingStarter starter(swap_host_dir);
  door::SwapContext ctx;
  ctx.arena = arena.get();
  ctx.ems = ems;
  ctx.SwapDir = "C:\\SWAP\\";
  ctx.children = &starter;
  ctx.write_stdout = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  };
  ctx.exit = [](int code) { std::exit(code); };

  std::printf("== %s: image %u bytes (%zu MB of run data and the run state)\n", medium,
              arena->used(), megabytes);
  std::printf("  door VmRSS before:         %7ld kB\n", before_kb);
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const std::uint8_t result = door::SwapExec(ctx, "C:\\CHILD.SH " + swap_host_dir);
  const Clock::duration total = Clock::now() - start;
  const long after_kb = ResidentKb();
  const bool intact = Checksum(arena->base(), arena->used()) == before_sum &&
                      run->CallerName == std::string_view("JOHN DOE");

  std::printf("  door VmRSS during child:   %7ld kB (seen by the door as the child starts)\n",
              starter.resident_kb);
  std::printf("  swap files while the child runs:\n%s",
              starter.swap_files.empty() ? "    (none)\n" : starter.swap_files.c_str());
  std::printf("  door VmRSS after:          %7ld kB\n", after_kb);
  std::printf("  result %u, image %s; swap out + in %.1f ms (child %.1f ms)\n\n", result,
              intact ? "intact" : "DAMAGED", Millis(total - starter.child_time),
              Millis(starter.child_time));
  return result == 0 && intact;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  if (megabytes == 0 || megabytes > 31) megabytes = 8;

  testing_support::ScopedTempDir root;
  testing_support::ScopedDrives drives;
  drives.Map('C', root.path());
  testing_support::MakeHostDir(root / "SWAP");
  // The child reports its parent's resident memory and the swap directory from its own side.
  testing_support::WriteHostFile(
      root / "CHILD.SH",
      "#!/bin/sh\n"
      "echo \"  child sees door VmRSS:    $(awk '/VmRSS/ {printf \"%7d %s\", $2, $3}' "
      "/proc/$PPID/status)\"\n"
      "echo \"  child sees in the swap directory:\"\n"
      "files=$(ls -a \"$1\" | grep '^\\.[^.]')\n"
      "echo \"${files:-(nothing)}\" | sed 's/^/    /'\n"
      "sleep 1\n");
  testing_support::SetHostMode(root / "CHILD.SH", 0755);

  bool ok = Round("disk", megabytes, nullptr, root / "SWAP");

  const std::string kilobytes = std::to_string((megabytes + 1) * 1024);
  testing_support::ScopedEnv env("ULD_EMS_KB", kilobytes);
  std::unique_ptr<platform::VectorTable> vectors = platform::OpenHostVectorTable();
  door::ExpandedMemory ems{vectors.get()};
  door::DetectEms(ems);
  std::printf("(ULD_EMS_KB=%s: manager %s)\n", kilobytes.c_str(),
              ems.EmsPresent ? "present" : "absent");
  ok = Round("expanded memory", megabytes, &ems, root / "SWAP") && ok;
  return ok ? 0 : 1;
}
