# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_TYPE ?= Release
# Every build treats a compiler warning as an error; WERROR=OFF lets a build with a
# newer compiler, whose new warnings must not stop it, go through.
WERROR ?= ON

.PHONY: all deps configure build run test sanitize bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DREDAKTOR_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/redaktor

# The sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) runs the core,
# widget and app tests first, with leak detection on, and replays each fuzz target's
# committed seeds; then ctest runs every test of the main build (the replays
# included). The leaks that are not ours are named in tests/lsan.supp, which the
# sanitizer build compiles into the test programs.
SAN_BUILD ?= build-san
SAN_ENV = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=print_suppressions=0
SAN_REPLAYS = $(patsubst fuzz/fuzz_%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
# The sanitized test programs run in this many processes at once, each with its
# share of the tests; a sanitized process takes a few hundred megabytes.
SAN_SHARDS ?= $(shell n=$$(nproc); echo $$(( n < 6 ? n : 6 )))
test: build sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DREDAKTOR_SANITIZE=ON -DREDAKTOR_BUILD_BENCH=OFF \
	  -DREDAKTOR_WERROR=$(WERROR)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target core_tests vcl_tests app_tests \
	  $(addprefix replay_,$(SAN_REPLAYS))
	$(SAN_ENV) bash tests/run-in-shards.sh $(SAN_SHARDS) $(SAN_BUILD)/tests/core_tests --gtest_brief=1
	QT_QPA_PLATFORM=offscreen $(SAN_ENV) bash tests/run-in-shards.sh $(SAN_SHARDS) $(SAN_BUILD)/tests/vcl_tests --gtest_brief=1
	QT_QPA_PLATFORM=offscreen $(SAN_ENV) bash tests/run-in-shards.sh $(SAN_SHARDS) $(SAN_BUILD)/tests/app_tests --gtest_brief=1
	@for t in $(SAN_REPLAYS); do \
	  log=$(SAN_BUILD)/fuzz/replay_$$t.log; \
	  $(SAN_ENV) $(SAN_BUILD)/fuzz/replay_$$t fuzz/corpus/$$t >$$log || { cat $$log; exit 1; }; \
	  echo "replay_$$t: $$(tail -n 1 $$log | sed 's/^replay: //')"; \
	done
	$(MAKE) --no-print-directory sanitize-threads

# The file reader scans a large file on a second thread while it reads it: its
# tests run once more under ThreadSanitizer, in a build of the core and the core
# tests alone (folder build-tsan), so that a data race between the two threads
# fails the run. Optimised as the program is, where a race is likeliest to show.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = Cases/TBlockLoading.*:TFileFixture.*:TextFile/TOpenFailureTest.*:TReadFileTest.*
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
.PHONY: sanitize-threads
sanitize-threads: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREDAKTOR_BUILD_APP=OFF \
	  -DREDAKTOR_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DREDAKTOR_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target core_tests
	$(TSAN_ENV) $(TSAN_BUILD)/tests/core_tests --gtest_brief=1 --gtest_filter='$(TSAN_TESTS)'

bench: BUILD_TYPE = Release
bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  [ -f $$b ] && [ -x $$b ] || continue; \
	  echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; \
	done

# Each fuzz target runs for FUZZ_SECONDS on a working copy of its committed seeds.
# The text-buffer, edit-control and wrap targets read their input as a sequence of edits: they
# may grow long inputs from the start (libFuzzer otherwise keeps inputs short for a
# long while), so that long edit sequences are tried.
FUZZ_LONG_INPUTS = -max_len=8192 -len_control=0
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DREDAKTOR_FUZZ=ON -DREDAKTOR_BUILD_APP=OFF -DREDAKTOR_BUILD_TESTS=OFF -DREDAKTOR_BUILD_BENCH=OFF \
	  -DREDAKTOR_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@set -e; for t in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  name=$$(basename $$t); corpus=$(FUZZ_BUILD)/corpus/$${name#fuzz_}; \
	  mkdir -p $$corpus; echo "== $$name for $(FUZZ_SECONDS) s"; \
	  case $$name in fuzz_textbuffer|fuzz_editcontrol|fuzz_wrap) extra="$(FUZZ_LONG_INPUTS)";; *) extra=;; esac; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$extra $$corpus fuzz/corpus/$${name#fuzz_}; \
	done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# Installs the program, its desktop entry, icons and metainfo under PREFIX; DESTDIR,
# when given, is put in front of every installed path (for staging and packaging).
# Only the program and its icons are built for this, not the tests.
.PHONY: install package
PREFIX ?= /usr/local
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target redaktor redaktor_icons
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds the Debian package $(BUILD)/redaktor_VERSION_ARCH.deb from the same install rules.
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target redaktor redaktor_icons
	cd $(BUILD) && cpack -G DEB
