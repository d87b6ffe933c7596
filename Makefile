# Entry points: `make run` starts the clock in the simulator, `make test` builds every
# preset (host, host-asan, arm) and runs every test.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all bootstrap host host-asan arm run test test-host test-asan clean bench fuzz

all: host arm

bootstrap:
	@scripts/bootstrap

arm: bootstrap
	cmake --preset arm >/dev/null
	cmake --build --preset arm -j $(JOBS)

host: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

host-asan: bootstrap host
	cmake --preset host-asan >/dev/null
	cmake --build --preset host-asan -j $(JOBS)

run: host arm
	build/bin/torivel-sim $(SIM_ARGS)

test-host: host arm
	ctest --test-dir build/host $(CTEST_FLAGS)

test-asan: host-asan
	ctest --test-dir build/host-asan $(CTEST_FLAGS)

test: test-host test-asan

bench: host arm
	cmake --build --preset host --target bench -j $(JOBS)
	@for b in build/bin/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done

# The fuzz targets under libFuzzer (clang), FUZZ_TIME seconds each; what they find goes to
# build/fuzz/findings/, new inputs to build/fuzz/corpus/ (the seeds stay in tests/fuzz/corpus).
FUZZ_TIME ?= 60
fuzz:
	@scripts/bootstrap fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz $(FUZZ_TIME)

clean:
	rm -rf build
