# Short wrapper around CMake: `make run` builds and starts the program,
# `make check` builds and runs every test, then again with sanitizers.
BUILD := build
JOBS := $(shell nproc)

.PHONY: all deps build run check bench clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/qvr

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVR_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/qvr_bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan
