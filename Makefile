# Quick start: `make run` builds and starts formpad, `make test` builds and runs
# every test but the fuzzing, the sanitizers' run and the benchmarks, which
# have targets of their own (fuzz, sanitize, bench, bench-check). Each target
# first makes sure the Debian packages it needs are here
# (scripts/install-deps.sh): `make run` only those of the program itself.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DFORMPAD_WERROR=ON
endif
# make install PREFIX=/usr DESTDIR=/tmp/root, as for any Unix program.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps test-deps package-deps tools configure configure-tests formpad build run test \
        unit e2e soak bench bench-check coverage fuzz sanitize install install-strip uninstall package package-check format \
        lint include-check format-check tidy cups25-check clean

all: formpad

deps:
	@sh scripts/install-deps.sh

test-deps:
	@sh scripts/install-deps.sh --test

package-deps:
	@sh scripts/install-deps.sh --package

# clang, clang-tidy, clang-format and libFuzzer, on top of what the tests and
# the benchmarks bring.
tools:
	@sh scripts/install-deps.sh --tools

# The same build directory either way; only the tests' targets ask for
# GoogleTest, so that the program builds on a machine without it.
configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DFORMPAD_REQUIRE_GTEST=OFF $(CMAKE_FLAGS) >/dev/null

configure-tests: test-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DFORMPAD_REQUIRE_GTEST=ON $(CMAKE_FLAGS) >/dev/null

# The program alone: what `make run` and `make package` need, and what
# `make install` copies.
formpad: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target formpad

# The program and every test.
build: configure-tests
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: formpad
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

# Every test labelled unit (the unit and platform tests, the terminal's and
# the printers') once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-sanitize/.
sanitize: test-deps
	@cmake -S . -B build-sanitize -G Ninja -DFORMPAD_SANITIZE=ON -DFORMPAD_REQUIRE_GTEST=ON \
	   $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS) -L unit

# Builds with gcov's line counts into build-coverage/, runs every test there
# (as make test does), then prints the line coverage of each source folder
# (gcovr, which make tools installs). A figure, not a gate.
coverage: tools
	@cmake -S . -B build-coverage -G Ninja -DFORMPAD_COVERAGE=ON -DFORMPAD_REQUIRE_GTEST=ON \
	   $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-coverage -j $(JOBS)
	@find build-coverage -name '*.gcda' -delete
	@cd build-coverage && ctest --output-on-failure -j $(JOBS)
	@python3 -B scripts/coverage-by-folder.py build-coverage

bench:
	@sh scripts/install-deps.sh --bench
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFORMPAD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target formpad_bench formpad
	@build-bench/formpad_bench
	@python3 -B bench/terminal_output.py build-bench/formpad
	@python3 -B bench/instructions.py build-bench/formpad --sizes 80x25 80x60 132x60

# The instructions a typed character, a Backspace and start-up cost, counted
# by callgrind beside whiptail's, at the smallest window and a large one:
# fails where one is not below whiptail's, or a Backspace costs two typed
# characters. CI runs it.
bench-check:
	@sh scripts/install-deps.sh --bench
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFORMPAD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target formpad
	@python3 -B bench/instructions.py build-bench/formpad --sizes 80x25 132x60 --check

# Fuzzes each parser of outside text in turn (the key decoder, CSI and SS3
# parameters, the padding strip, a status file's byte, a failure's reason
# made showable, the first line of a command's standard error), FUZZ_SECONDS
# in all, shared evenly among them, each from its checked-in seeds in
# tests/fuzz/corpus/NAME, with the dictionary of what
# terminals send. The seeds are only read: what the fuzzer finds new goes to
# a scratch directory, crashing inputs to build-fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = key_decoder_fuzz csi_parameters_fuzz padding_strip_fuzz status_byte_fuzz \
               showable_reason_fuzz message_line_fuzz
fuzz: tools
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFORMPAD_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@seconds=$$(( $(FUZZ_SECONDS) / $(words $(FUZZ_TARGETS)) )); [ $$seconds -gt 0 ] || seconds=1; \
	for target in $(FUZZ_TARGETS); do \
	  echo "fuzz: $$target for $$seconds s"; \
	  scratch=$$(mktemp -d) && \
	  build-fuzz/$$target -max_total_time=$$seconds -max_len=256 -dict=tests/fuzz/terminal.dict \
	    -artifact_prefix=build-fuzz/$$target- "$$scratch" tests/fuzz/corpus/$${target%_fuzz} \
	    || { rm -rf "$$scratch"; exit 1; }; \
	  rm -rf "$$scratch"; \
	done

# Installs the program, its manual page and its README (with the copyright
# and changelog) under $(DESTDIR)$(PREFIX); install-strip does the same with
# the program stripped, as the .deb has it; uninstall removes them again from
# the same PREFIX and DESTDIR. Build as yourself first, then install as root:
# `make && sudo make install`. These build nothing, do not configure and write
# nothing into the source or build tree, so the tree stays the user's; they
# refuse, saying to run make, when make has not built what they need. They
# run packaging/'s install script alone, which writes no install manifest.
INSTALL_RULES = DESTDIR="$(DESTDIR)" cmake -DCMAKE_INSTALL_PREFIX="$(PREFIX)"

install:
	@sh scripts/check-built.sh $@ $(BUILD_DIR) "$(PREFIX)"
	@$(INSTALL_RULES) -P $(BUILD_DIR)/packaging/cmake_install.cmake

install-strip:
	@sh scripts/check-built.sh $@ $(BUILD_DIR) "$(PREFIX)"
	@$(INSTALL_RULES) -DCMAKE_INSTALL_DO_STRIP=1 -P $(BUILD_DIR)/packaging/cmake_install.cmake

uninstall:
	@sh scripts/check-built.sh $@ $(BUILD_DIR) "$(PREFIX)"
	@DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P $(BUILD_DIR)/packaging/uninstall.cmake

# The .deb, in $(BUILD_DIR): the same files under /usr, its dependencies
# found by dpkg-shlibdeps. package-check runs lintian on it.
package: package-deps formpad
	@cd $(BUILD_DIR) && cpack -G DEB

package-check: package
	@lintian --info $(BUILD_DIR)/formpad_*.deb && echo "lintian: no errors"

format:
	@git ls-files '*.cpp' '*.h' ':!tests/cups-2.5' | xargs clang-format -i

# The checks CI runs besides the tests: includes against the layer table in
# docs/design.md, formatting, clang-tidy (.clang-tidy) with warnings as
# errors over every file the build compiles, benchmarks included, and
# printers/ against CUPS 2.5's headers (tests/cups-2.5, kept as test data).
lint: include-check format-check tidy cups25-check

cups25-check: tools
	@sh scripts/check-cups25.sh

include-check:
	@python3 -B scripts/check-includes.py
	@python3 -B scripts/check_includes_test.py

format-check: tools
	@git ls-files '*.cpp' '*.h' ':!tests/cups-2.5' | xargs clang-format --dry-run --Werror
	@echo "clang-format: no changes needed"

TIDY_JOBS ?= $(JOBS)
tidy: tools
	@cmake -S . -B build-lint -G Ninja -DFORMPAD_BENCH=ON -DFORMPAD_REQUIRE_GTEST=ON >/dev/null
	@run-clang-tidy -quiet -p build-lint -j $(TIDY_JOBS) -header-filter='^$(CURDIR)/' \
	   '^$(CURDIR)/(?!build)' >build-lint/tidy.log 2>&1 || \
	 { sed 's/\x1b\[[0-9;]*m//g' build-lint/tidy.log | \
	   grep -v -E '^(clang-tidy|[0-9]+ warnings? generated)'; exit 1; }
	@echo "clang-tidy: no findings"

clean:
	@rm -rf $(BUILD_DIR) build-sanitize build-bench build-fuzz build-lint build-coverage
