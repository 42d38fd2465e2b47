# Thin wrapper over CMake: every target installs what is missing, configures and builds first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test test-sanitize bench sanitize clean

all: build

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/brindlow

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS)
	scripts/bench $(BUILD)

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZED_TESTS = quill_config_tests quill_term_tests quill_session_tests quill_platform_tests
test-sanitize: setup
	cmake -S . -B build-asan -G Ninja -DQUILL_SANITIZE=ON -DQUILL_BENCH=OFF
	cmake --build build-asan -j $(JOBS) --target $(SANITIZED_TESTS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L '^($(subst $() ,|,$(SANITIZED_TESTS)))$$'

# Everything built and tested again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQUILL_SANITIZE=ON -DQUILL_BENCH=OFF"

clean:
	rm -rf build build-asan
