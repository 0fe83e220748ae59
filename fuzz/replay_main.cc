// The replay of a fuzz target in the normal test build: every seed the target makes from the
// tests' fixtures, and every saved finding (the files of the directories given as arguments),
// goes once through the target's check, so that a target whose property no longer holds on its
// own seeds fails `make test` instead of rotting until someone runs `make fuzz`.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Names the input on standard error first: a property that does not hold ends the program
// there, and the line before its report says which input it was.
void RunOne(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "replaying %s (%zu bytes)\n", what.c_str(), input.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  std::size_t runs = 0;
  for (const std::string& seed : fuzzing::Seeds()) {
    RunOne("seed " + std::to_string(runs + 1), seed);
    ++runs;
  }
  RunOne("the empty input", std::string());
  ++runs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path dir(argv[i]);
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      RunOne(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
      ++runs;
    }
  }
  std::printf("%zu inputs replayed, every property held\n", runs);
  return 0;
}
