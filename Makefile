# The two commands of the README: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test asan-test demo bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test, then the same tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own. A plain build
# leaves the tests out; these two targets turn them on. Each pass ends with
# the list of the tests it skipped and why.
test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLEN_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && status=0 && { ctest --output-on-failure -j $(JOBS) --output-junit junit.xml || status=$$?; } && \
	  $(CURDIR)/scripts/skipped_tests.sh junit.xml "plain pass" && exit $$status
	$(MAKE) asan-test

asan-test:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRAVLEN_SANITIZE=ON -DRAVLEN_BENCH=OFF -DRAVLEN_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && status=0 && { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --output-junit junit.xml || status=$$?; } && \
	  $(CURDIR)/scripts/skipped_tests.sh junit.xml "ASan and UBSan pass" && exit $$status

# The build's progress is not shown here (its errors and warnings are).
demo:
	@echo "Building $(BUILD)/ravlen ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target ravlen msgdump > /dev/null
	@scripts/demo.sh $(BUILD)

# Speed goals are measured here, in a Release build of its own.
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DRAVLEN_BENCH=ON -DRAVLEN_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/bench.sh $(BENCH_BUILD)

# Each fuzz target runs FUZZ_SECONDS, in a clang build of its own with
# AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DRAVLEN_FUZZ=ON -DRAVLEN_TESTS=OFF -DRAVLEN_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) demo-node
