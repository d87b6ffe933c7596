# Entry points: `make run` starts the clock in the simulator, `make test` builds every
# preset (host, host-asan, arm) and runs every test, `make install` installs the programs
# and their data under PREFIX (staged under DESTDIR when given), `make package` makes the
# Debian package in build/package.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
PREFIX ?= /usr/local

.PHONY: all bootstrap host host-asan arm run test test-host test-asan clean bench install package fuzz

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

# BEFORE=PATH: a torivel-sim built from an older commit, which bench_speed runs beside this one.
bench: host arm
	cmake --build --preset host --target bench -j $(JOBS)
	@for b in build/bin/bench_*; do [ -x "$$b" ] && { echo "== $$b"; TORIVEL_BENCH_BEFORE="$(BEFORE)" "$$b" || exit 1; }; done

install: host arm
	DESTDIR="$(DESTDIR)" cmake --install build/host --prefix "$(PREFIX)"

package: host arm
	cd build/host && cpack -B "$(CURDIR)/build/package"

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
