# Quick start: `make run` builds and starts formpad, `make test` builds and runs
# every test. Both first make sure the Debian packages the build needs are here.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DFORMPAD_WERROR=ON
endif

.PHONY: all deps configure build run test unit e2e bench fuzz sanitize format clean

all: build

deps:
	@sh scripts/install-deps.sh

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

sanitize: deps
	@cmake -S . -B build-sanitize -G Ninja -DFORMPAD_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS) -L unit

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFORMPAD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target formpad_bench formpad
	@build-bench/formpad_bench
	@python3 -B bench/terminal_output.py build-bench/formpad

# Fuzzes the key decoder for FUZZ_SECONDS (clang with libFuzzer required).
FUZZ_SECONDS ?= 60
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang: apt-get install -y clang"; exit 1; }
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFORMPAD_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target key_decoder_fuzz
	@mkdir -p build-fuzz/corpus
	@build-fuzz/key_decoder_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=256 -artifact_prefix=build-fuzz/ build-fuzz/corpus

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) build-sanitize build-bench build-fuzz
