# Short wrapper around CMake: `make run` builds the programs and starts qvr, `make
# test` runs the quick tests, `make check` builds and runs every test, then again
# with sanitizers, and fuzzes.
BUILD := build
JOBS := $(shell nproc)

# Seconds that `make fuzz` (and so `make check`) gives each fuzz target; 0 skips them.
FUZZ_SECONDS := 60
FUZZ_TARGETS := net_file commands engine import

# Where `make install` puts the program; DESTDIR, when set, is prefixed to every path
# (for staging or packaging), and `make uninstall` needs the same DESTDIR.
PREFIX := /usr/local

.PHONY: all deps build run test check fuzz bench install uninstall clean

# Each target installs what it needs (tools/install-deps) and configures the build for
# it: the programs alone need none of the tests' or the benchmarks' libraries. A
# build that is already configured keeps its options for `make`, `make run` and
# `make install`, so that one configured for the tests stays so.
CONFIGURE := cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
NEW_BUILD_ONLY = $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(1))
PROGRAMS_ONLY := -DQVR_TESTS=OFF -DQVR_BENCH=OFF
# The quick tier leaves out the builds at other optimisation levels, the cross
# compiler and the tests labelled full or terminal.
QUICK := -DQVR_TESTS=ON -DQVR_BENCH=OFF -DQVR_LEVEL_TESTS=OFF -DQVR_CROSS_TEST=OFF
FULL := -DQVR_TESTS=ON -DQVR_BENCH=ON -DQVR_LEVEL_TESTS=ON -DQVR_CROSS_TEST=ON

all: build

# Everything that any target may need.
deps:
	@tools/install-deps

build:
	@tools/install-deps run
	$(CONFIGURE) $(call NEW_BUILD_ONLY,$(PROGRAMS_ONLY)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/qvr

# A test fails on its first failure, so that an intermittent fault (a race in the
# engine, say) shows. Only the tests labelled terminal get a second try: they drive
# tmux by time and have failed once on a machine loaded by every core's tests. A test
# still running after its time (900 s where it sets none) is stopped, named and tried
# once more, so that a rare hang cannot hold the whole run; `make check` ends by
# naming every test so stopped, since such a hang is a fault to find.
CTEST := ctest --output-on-failure -j $(JOBS) --timeout 900
run_tests = $(CTEST) --test-dir $(1) --label-exclude terminal --repeat after-timeout:2 \
	  --output-log $(1)/tests.log && \
	$(CTEST) --test-dir $(1) --label-regex terminal --repeat until-pass:2 --output-log $(1)/terminal.log
stopped_tests = grep -h 'Timeout' $(1)/tests.log $(1)/terminal.log 2>/dev/null | grep -F '***' || true

# The quick tier: under a minute from a new build (about 35 s at JOBS=4 here).
test:
	@tools/install-deps test
	$(CONFIGURE) $(QUICK) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	$(CTEST) --test-dir $(BUILD) --label-exclude 'full|terminal'

check:
	@tools/install-deps check
	$(CONFIGURE) $(FULL) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	$(call run_tests,$(BUILD))
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVR_SANITIZE=ON $(FULL) >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	$(call run_tests,$(BUILD)-asan)
	@$(MAKE) --no-print-directory fuzz
	@echo "tests stopped at their time (each passed when tried again):"
	@$(call stopped_tests,$(BUILD)); $(call stopped_tests,$(BUILD)-asan)

# Each libFuzzer target starts from its corpus and its crash inputs; new inputs and
# any crash go to fuzz-out/, never into the repository's corpus.
fuzz:
	@tools/install-deps check
	@[ "$(FUZZ_SECONDS)" -gt 0 ] || exit 0; \
	cmake -S fuzz -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null && \
	cmake --build $(BUILD)-fuzz -j $(JOBS) >/dev/null && \
	for t in $(FUZZ_TARGETS); do \
	  [ -x $(BUILD)-fuzz/fuzz_$$t ] || continue; \
	  mkdir -p fuzz-out/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  dict=; [ -f fuzz/$$t.dict ] && dict=-dict=fuzz/$$t.dict; \
	  if ! $(BUILD)-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 $$dict \
	      -artifact_prefix=fuzz-out/$$t- fuzz-out/$$t fuzz/corpus/$$t fuzz/regressions/$$t \
	      >fuzz-out/$$t.log 2>&1; then \
	    tail -n 60 fuzz-out/$$t.log; exit 1; \
	  fi; \
	  grep -E '[[:space:]]DONE|^Done' fuzz-out/$$t.log; \
	done

# Nine repetitions of each benchmark, interleaved at random, and the table of their
# medians: the engine and FANN then meet the same moments of a shared machine. Then
# the whole program training, qvr-import of a million-row file, and time to accuracy
# against MLPClassifier and PyTorch (Debian's, so the system's Python), and the road against
# XGBoost, HistGradientBoosting, a linear model and an MLP on data sets of R packages
# (QVR_BENCH_QUICK=1 makes those two smoke tests of seconds).
SYSTEM_PYTHON := $(firstword $(wildcard /usr/bin/python3) python3)
bench:
	@tools/install-deps bench
	$(CONFIGURE) $(call NEW_BUILD_ONLY,-DQVR_TESTS=OFF) -DQVR_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/bench/qvr_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
	./$(BUILD)/bench/export_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true
	./$(BUILD)/bench/eval_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true
	python3 bench/whole_process.py $(BUILD)/qvr
	python3 bench/import_bench.py $(BUILD)/qvr-import
	$(SYSTEM_PYTHON) bench/train_bench.py $(BUILD)
	$(SYSTEM_PYTHON) bench/peer_bench.py $(BUILD)

# The pictures of examples/README.md, drawn by qvr-plot from a run of each example;
# the test plot_examples checks that they are up to date.
.PHONY: pictures
pictures: build
	tools/qvr-plot-examples $(BUILD)/qvr examples/pictures

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes the files of the last `make install`, as its manifest in $(BUILD) lists them.
uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz fuzz-out
