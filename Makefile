# The README's commands. Each installs what is missing first.
# `make run` starts the optimised program the benchmarks measure; `make debug` builds one for a debugger.
BUILD ?= build/release
DEBUG_BUILD ?= build/debug
TEST_BUILD ?= build/sanitize
BENCH_BUILD ?= $(BUILD)
JOBS ?= $(shell nproc)
# Without a display the window tests run on a virtual X server.
XVFB = $(if $(DISPLAY),,$(shell command -v xvfb-run >/dev/null 2>&1 && echo xvfb-run -a))

.PHONY: run test build debug run-debug bench deps clean

deps:
	@bash scripts/install-deps.sh

# Only the program and what it starts: a newcomer waits for no test binary.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target programs

run: build
	./$(BUILD)/app/ostrel $(ARGS)

# The same programs unoptimised, with full debug information.
debug: deps
	cmake -S . -B $(DEBUG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(DEBUG_BUILD) -j $(JOBS) --target programs

run-debug: debug
	./$(DEBUG_BUILD)/app/ostrel $(ARGS)

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@set -e; for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
