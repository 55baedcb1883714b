# make run   : install what is missing, build, start the viewer (ARGS=FOLDER|FILE)
# make test  : install what is missing, build, run every test: the layer check,
#              fuzz smoke runs, every core test and the Qt hand-over test under
#              ThreadSanitizer, core and GUI tests under ASan+UBSan, then the
#              plain build's tests
# Tests carry ctest labels: core, ui, thread (the hand-over to the Qt thread,
# without widgets), corpus.
# make bench : build and run the benchmarks and the side-by-side comparisons
# make bench-viewers : Lumaro against eog, geeqie and gthumb under Xvfb, timed
#              from the screen (a few minutes; ROUNDS=, NEXTS=, VIEWERS=)
# make deb  : a Debian package lumaro_VERSION_ARCH.deb (install prefix /usr)
#              in build-deb/, checked with lintian
# make install : build, then install into CMAKE_INSTALL_PREFIX (/usr/local
#              unless configured otherwise; PREFIX=/some/where overrides it)

JOBS        ?= $(shell nproc)
BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
FUZZ_BUILD  ?= build-fuzz
DEB_BUILD   ?= build-deb
FUZZ_SECONDS ?= 30
ARGS ?=
PREFIX ?=

CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
# ccache, when present, serves rebuilds and the several build folders alike.
CMAKE_GEN += $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# CI builds treat warnings as errors.
ifeq ($(CI),true)
CMAKE_GEN += -DLUMARO_WERROR=ON
endif
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps build install deb deb-deps run test layer-check unit-test asan-test tsan-test fuzz-test bench bench-deps bench-viewers clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

deb-deps:
	@bash scripts/install-deps.sh --deb

# A build of its own with the /usr prefix; the package leaves out the
# benchmarks and tests. lintian fails the target on an error only.
deb: deps deb-deps
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DLUMARO_BENCH=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/lumaro_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --fail-on error $(DEB_BUILD)/lumaro_*.deb

run: build
	./$(BUILD)/app/lumaro $(ARGS)

unit-test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Core and GUI tests under ASan+UBSan. Qt and the libraries below it keep
# some allocations until exit; only those leaks are suppressed, by library, so
# a leak of ours still fails the run.
SANITIZER_DIR := $(CURDIR)/tests/sanitizers
asan-test: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMARO_UI=ON \
	  -DLUMARO_BENCH=OFF -DLUMARO_SANITIZE=address
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(SANITIZER_DIR)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j $(JOBS) -L 'core|ui|thread'

# Every core test, and the hand-over to the Qt thread, under ThreadSanitizer.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_UI=OFF \
	  -DLUMARO_BENCH=OFF -DLUMARO_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:suppressions=$(SANITIZER_DIR)/tsan.supp ctest --output-on-failure -j $(JOBS) -L 'core|thread'

fuzz-test: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLUMARO_UI=OFF -DLUMARO_BENCH=OFF -DBUILD_TESTING=OFF -DLUMARO_SANITIZE=address -DLUMARO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# Each folder includes only its own layer and the ones below (the table is in
# the script).
layer-check:
	bash scripts/check-layers.sh

# The layer check and the fuzz smoke runs go first so that the unit tests'
# summary closes the run.
test: layer-check fuzz-test tsan-test asan-test unit-test

bench-deps:
	@bash scripts/install-deps.sh --bench

bench: bench-deps build
	bash scripts/run-benchmarks.sh $(BUILD)

bench-viewers: bench-deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target lumaro viewer_race
	bash bench/viewer_race/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
