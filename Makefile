# Quick start: `make run` builds and starts formpad, `make test` builds and runs
# every test. Both first make sure the Debian packages the build needs are here.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DFORMPAD_WERROR=ON
endif

.PHONY: all deps tools configure build run test unit e2e soak bench fuzz sanitize format \
        lint include-check format-check tidy clean

all: build

deps:
	@sh scripts/install-deps.sh

# clang, clang-tidy, clang-format and libFuzzer, on top of what deps brings.
tools:
	@sh scripts/install-deps.sh --tools

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/formpad

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

unit: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L e2e

# The in-memory soak at full length: SOAK_KEYS random keys from the fixed seed
# on the PC in memory, with printers that fail at random (make test runs a
# tenth of it). FORMPAD_SOAK_SEED=n in the environment tries another seed.
SOAK_KEYS ?= 1000000
soak: build
	@FORMPAD_SOAK_KEYS=$(SOAK_KEYS) $(BUILD_DIR)/unit_tests --gtest_filter='Soak.*'

sanitize: deps
	@cmake -S . -B build-sanitize -G Ninja -DFORMPAD_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS) -L unit

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFORMPAD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target formpad_bench formpad
	@build-bench/formpad_bench
	@python3 -B bench/terminal_output.py build-bench/formpad

# Fuzzes the key decoder for FUZZ_SECONDS, starting from the checked-in seeds
# in tests/fuzz/corpus. The seeds are only read: what the fuzzer finds new
# goes to a scratch directory, crashing inputs to build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz: tools
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFORMPAD_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target key_decoder_fuzz
	@scratch=$$(mktemp -d) && trap 'rm -rf "$$scratch"' EXIT && \
	  build-fuzz/key_decoder_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=256 \
	    -artifact_prefix=build-fuzz/ "$$scratch" tests/fuzz/corpus

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The checks CI runs besides the tests: includes against the layer table in
# docs/design.md, formatting, and clang-tidy (.clang-tidy) with warnings as
# errors over every file the build compiles, benchmarks included.
lint: include-check format-check tidy

include-check:
	@python3 -B scripts/check-includes.py
	@python3 -B scripts/check_includes_test.py

format-check: tools
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@echo "clang-format: no changes needed"

TIDY_JOBS ?= $(JOBS)
tidy: tools
	@cmake -S . -B build-lint -G Ninja -DFORMPAD_BENCH=ON >/dev/null
	@run-clang-tidy -quiet -p build-lint -j $(TIDY_JOBS) -header-filter='^$(CURDIR)/' \
	   '^$(CURDIR)/(?!build)' >build-lint/tidy.log 2>&1 || \
	 { sed 's/\x1b\[[0-9;]*m//g' build-lint/tidy.log | \
	   grep -v -E '^(clang-tidy|[0-9]+ warnings? generated)'; exit 1; }
	@echo "clang-tidy: no findings"

clean:
	@rm -rf $(BUILD_DIR) build-sanitize build-bench build-fuzz build-lint
