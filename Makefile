# Thin wrapper over CMake: every target installs the packages its set needs (scripts/setup run,
# test or bench), configures and builds first. `make run` builds the applications alone; the
# tests and benchmarks are built once `make test` or `make bench` asks for them.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test test-sanitize bench sanitize fuzz format clean

all: build

setup:
	scripts/setup run

# A new build folder starts without tests, so that `make run` needs no test packages; a folder
# that `make test` configured keeps them.
configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target brindlow
	$(BUILD)/brindlow

test:
	scripts/setup test
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# BENCH=NAME... runs only those (startup latency flood_pace paint window_throughput term_feed
# ssh_throughput). The window benchmarks run at 120x35, 317x82 and 480x127 cells;
# QUILL_BENCH_SIZES=COLSxROWS[,...] picks others.
bench:
	scripts/setup bench
	cmake -S . -B $(BUILD) -G Ninja -DQUILL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	scripts/bench $(BUILD) $(BENCH)

# Every C++ file of the tree formatted in place. clang-format 16 or later: older ones break
# requires clauses.
CLANG_FORMAT ?= clang-format-16
format:
	git ls-files '*.cpp' '*.hpp' '*.hpp.in' | xargs $(CLANG_FORMAT) -i

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZED_TESTS = quill_text_tests quill_config_tests quill_term_tests quill_session_tests quill_ssh_unit_tests \
  quill_platform_tests quill_shell_tests
test-sanitize:
	scripts/setup test
	cmake -S . -B build-asan -G Ninja -DQUILL_SANITIZE=ON -DBUILD_TESTING=ON -DQUILL_BENCH=OFF
	cmake --build build-asan -j $(JOBS) --target $(SANITIZED_TESTS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L '^($(subst $() ,|,$(SANITIZED_TESTS)))$$'

# Everything built and tested again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQUILL_SANITIZE=ON -DQUILL_BENCH=OFF"

# The libFuzzer targets, built by clang with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, each run for FUZZ_SECONDS on its own corpus there (CI does not run them). Each
# run's log is build-fuzz/TARGET.log; a finding stops `make fuzz` and leaves its input in
# build-fuzz/ (crash-*, leak-*, timeout-*, oom-*).
FUZZ_SECONDS ?= 60
FUZZ_CC ?= clang-19
FUZZ_CXX ?= clang++-19
FUZZ_TARGETS = term_fuzz known_hosts_fuzz server_address_fuzz base64_fuzz config_fuzz
FUZZ_SEEDS_config_fuzz = apps/brindlow/brindlow.toml apps/examples/local-shell/local-shell.toml
FUZZ_SYMBOLIZER = $(firstword $(wildcard /usr/bin/llvm-symbolizer-19 /usr/bin/llvm-symbolizer))

define fuzz_run
mkdir -p build-fuzz/corpus/$(1)
$(foreach seed,$(FUZZ_SEEDS_$(1)),cp -n $(seed) build-fuzz/corpus/$(1)/;)
@echo "== $(1), $(FUZZ_SECONDS) s"
@ASAN_SYMBOLIZER_PATH=$(FUZZ_SYMBOLIZER) build-fuzz/fuzz/$(1) -max_total_time=$(FUZZ_SECONDS) \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus/$(1) >build-fuzz/$(1).log 2>&1 \
  || { tail -n 40 build-fuzz/$(1).log; exit 1; }
@grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/$(1).log

endef

fuzz:
	scripts/setup test fuzz
	cmake -S . -B build-fuzz -G Ninja -DQUILL_FUZZ=ON -DBUILD_TESTING=ON -DQUILL_BENCH=OFF \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	$(foreach target,$(FUZZ_TARGETS),$(call fuzz_run,$(target)))
clean:
	rm -rf build build-asan build-fuzz
