# Trovek: `make run` starts the reference service and the desktop app; `make test` runs every
# test suite; `make bench` the benchmarks; `make build` builds everything and runs nothing.
# Each target does its own set-up first (Debian and npm packages).

SHELL := /bin/bash
# A Node.js that tools/setup brought (where the system's is missing or too old) comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)
BUILD ?= build
JOBS ?= $(shell nproc)
# The reference service's data folder for `make run`; the UI build embeds its public (anon) key.
SERVICE_DATA ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/com.trovek.service

# cmake's own make runs quietly, without this make's flags.
CMAKE_BUILD = env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS)

.PHONY: all setup configure service ui build run test test-cpp test-ui test-extension test-e2e bench
.PHONY: format clean test-asan test-tsan install uninstall fuzz

all: build

setup:
	@tools/setup

configure: setup
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

service: configure
	@$(CMAKE_BUILD) --target trovek-service

# The UI is built against the reference service's anon key, kept beside the build for the tests,
# and against the host's command names, written into its sources from the host's catalogue.
ui: service
	@$(CMAKE_BUILD) --target host-commands
	@$(BUILD)/service/trovek-service --data "$(SERVICE_DATA)" --print-anon-key > $(BUILD)/anon-key
	@cd ui && VITE_TROVEK_AUTH_KEY="$$(cat ../$(BUILD)/anon-key)" npm run --silent build

build: ui
	@cmake -S . -B $(BUILD) >/dev/null
	@$(CMAKE_BUILD)

run: build
	@SERVICE_DATA="$(SERVICE_DATA)" BUILD="$(BUILD)" tools/run-app

test: build
	@$(MAKE) --no-print-directory test-cpp test-asan test-tsan test-ui test-extension test-e2e

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The C++ suites again in build folders of their own, without the app and the benchmarks: every
# suite under AddressSanitizer + UndefinedBehaviorSanitizer, the host's (its threaded modules:
# secrets, the router's pool, the sign-in listener) under ThreadSanitizer. A finding fails the
# test that made it.
SANITIZED = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVEK_BUILD_APP=OFF -DTROVEK_BUILD_BENCH=OFF
SUPPRESSIONS = $(CURDIR)/tools/sanitizers

test-asan: setup
	@[ -f $(BUILD)-asan/CMakeCache.txt ] || cmake -S . -B $(BUILD)-asan $(SANITIZED) \
	  -DTROVEK_SANITIZE=address,undefined >/dev/null
	@env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD)-asan -j$(JOBS)
	LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS)

test-tsan: setup
	@[ -f $(BUILD)-tsan/CMakeCache.txt ] || cmake -S . -B $(BUILD)-tsan $(SANITIZED) \
	  -DTROVEK_SANITIZE=thread -DTROVEK_SUBSYSTEMS="common;host" >/dev/null
	@env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD)-tsan -j$(JOBS)
	TSAN_OPTIONS="suppressions=$(SUPPRESSIONS)/tsan.supp second_deadlock_stack=1" \
	  ctest --test-dir $(BUILD)-tsan --output-on-failure -j$(JOBS)

# Suites that need the reference service start it from TROVEK_SERVICE_BIN (they skip without it).
test-ui: export TROVEK_SERVICE_BIN = $(abspath $(BUILD))/service/trovek-service
test-ui:
	cd ui && npm run lint
	cd ui && npm test
	cd ui && npm run test:browser

# The companion extension: its formatting, then its own logic with Node's test runner (it has no
# build step).
test-extension:
	cd extension && ../ui/node_modules/.bin/prettier --check . && node --test tests/

# In a network namespace of their own: the app talks to the service at its built-in address.
test-e2e:
	cd tests/e2e && npm run --silent typecheck
	TROVEK_BUILD_DIR="$(abspath $(BUILD))" tools/private-network tools/with-display \
	  bash -c 'cd tests/e2e && npx vitest run'

# For this user, no root needed: the app (its UI is inside the executable), its desktop entry and
# its icon. `make uninstall` removes the files the last `make install` wrote.
PREFIX ?= $(HOME)/.local
install: build
	@tools/install "$(BUILD)" "$(PREFIX)"

uninstall:
	@tools/install --uninstall "$(BUILD)"

bench: build
	@TROVEK_BUILD_DIR="$(abspath $(BUILD))" tools/private-network tools/with-display bench/run

# The fuzz targets (clang 14 with libFuzzer, AddressSanitizer and UBSan) in their own build
# folder, each run for FUZZ_SECONDS from its corpus in fuzz/corpus. Not part of `make test`.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: setup
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) \
	  -DCMAKE_BUILD_TYPE=Debug -DTROVEK_FUZZ=ON -DTROVEK_BUILD_TESTS=OFF -DTROVEK_BUILD_BENCH=OFF >/dev/null
	@env -u MAKEFLAGS -u MAKELEVEL cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz-targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run $(FUZZ_BUILD)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
	@cd ui && npx prettier --write . >/dev/null
	@cd tests/e2e && ../../ui/node_modules/.bin/prettier --write . >/dev/null
	@cd extension && ../ui/node_modules/.bin/prettier --write . >/dev/null

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan ui/dist
