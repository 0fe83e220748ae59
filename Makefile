# Two commands for a sysop: `make test` and `make demo`. Both set up what they need.
# For developers: `make fuzz` (clang and libFuzzer, in its own build directory).
BUILD ?= build
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= 2

.PHONY: all build test demo fuzz bootstrap clean format

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DULD_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# A complete remote session in a demo BBS under $(BUILD)/demo; see scripts/demo.
demo: bootstrap
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/demo

# Builds every fuzz target of fuzz/ and runs each for FUZZ_SECONDS seconds; fails on a finding.
# See README, "Fuzzing", and scripts/fuzz.
fuzz:
	@scripts/bootstrap fuzz
	@BUILD_FUZZ=$(BUILD_FUZZ) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz

clean:
	rm -rf $(BUILD) $(BUILD_FUZZ)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i
