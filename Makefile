# Commands for a sysop: `make test` and `make demo` set up what they need; `make install` and
# `make package` build the programs without sanitizers in $(RELEASE) and install them under
# $(PREFIX) (and $(DESTDIR)), or make a Debian package of them there.
# For developers: `make fuzz` (clang and libFuzzer, in its own build directory); `make bench`
# measures the door against physical baselines (scripts/bench, README); `make crashtest` kills
# the door at every crash point of its sweep (README, "Crash-point sweep").
BUILD ?= build
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
RELEASE ?= build-release
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= 2

.PHONY: all build test crashtest demo bench fuzz bootstrap clean format release install package

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DULD_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Every point of the crash-point sweep, in every layout and scenario (tests/crash_sweep_test.cc);
# `make test` runs a sample of them. One line per point, then the points tried per layout.
crashtest: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DULD_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target crash_sweep_test
	@ULD_CRASH_SWEEP=all $(BUILD)/bin/crash_sweep_test

# A complete remote session in a demo BBS under $(BUILD)/demo; see scripts/demo.
demo: bootstrap
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/demo

# Builds every fuzz target of fuzz/ and runs each for FUZZ_SECONDS seconds; fails on a finding.
# See README, "Fuzzing", and scripts/fuzz.
fuzz:
	@scripts/bootstrap fuzz
	@BUILD_FUZZ=$(BUILD_FUZZ) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz

release:
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DULD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS) --target uld uldcfg uldzm

install: release
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)" --strip

package: release
	@cd $(RELEASE) && cpack -G DEB
# The benchmarks, built optimised in build-release, as one table.
bench: bootstrap
	@JOBS=$(JOBS) scripts/bench

clean:
	rm -rf $(BUILD) $(BUILD_FUZZ) $(RELEASE)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i
