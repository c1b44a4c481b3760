# Thin front over scripts/install-deps.sh and CMake. Build trees live under build/.
JOBS ?= $(shell nproc)
BUILD_RUN := build/release
BUILD_TEST := build/test
BUILD_TSAN := build/tsan
BUILD_FUZZ := build/fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 300
# The SIP stack lives in a cache folder outside the tree (built by `make deps`).
PJPROJECT_ROOT = $(shell bash third_party/pjproject/build.sh --print-prefix)
CMAKE_DEPS = -DPJPROJECT_ROOT=$(PJPROJECT_ROOT)

# Let ccache share results between clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# ccache keeps its cache in the user's cache folder; where that cannot be written
# (a read-only or missing HOME) every compile would fail: the cache moves beside
# the build trees instead.
CCACHE_USABLE := $(shell d=$$(ccache -k cache_dir 2>/dev/null) || { echo yes; exit; }; \
	mkdir -p "$$d" 2>/dev/null && [ -w "$$d" ] && echo yes)
ifneq ($(CCACHE_USABLE),yes)
export CCACHE_DIR := $(CURDIR)/build/ccache
endif

# Where `make install` puts the program; DESTDIR stages it in another folder.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps run build install test test-asan test-tsan fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh
	@bash third_party/pjproject/build.sh >/dev/null

build: deps
	@cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMADESK_BUILD_TESTS=OFF $(CMAKE_DEPS) >/dev/null
	@cmake --build $(BUILD_RUN) -j $(JOBS)

run: build
	@exec $(BUILD_RUN)/app/lumadesk

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_RUN) --prefix "$(PREFIX)"

test: deps
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan

# Every test, with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails the run.
test-asan:
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=ON -DLUMADESK_SANITIZE=ON $(CMAKE_DEPS) >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	@ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --test-dir $(BUILD_TEST) --output-on-failure --no-tests=error -j $(JOBS)

# The threaded tests again under ThreadSanitizer; a data race fails the run.
test-tsan:
	@cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=ON -DLUMADESK_TSAN=ON $(CMAKE_DEPS) >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS, built with clang in its own tree;
# findings are written to $(BUILD_FUZZ) as fuzz-crash-<target>-*.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMADESK_FUZZ=ON \
		-DLUMADESK_BUILD_TESTS=OFF -DLUMADESK_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_DEPS) >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz

clean:
	rm -rf build
