# Two commands for a sysop: `make test` and `make demo`. Both set up what they need.
# `make bench` measures the door against physical baselines (scripts/bench, README).
BUILD ?= build
JOBS ?= 2

.PHONY: all build test demo bench bootstrap clean format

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

# The benchmarks, built optimised in build-release, as one table.
bench: bootstrap
	@JOBS=$(JOBS) scripts/bench

clean:
	rm -rf $(BUILD)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i
