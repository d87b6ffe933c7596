# Entry points: `make run` starts the clock in the simulator, `make test` builds every preset
# (host, host-asan, arm, arm-debug, web) and runs every test (the page's in headless Chromium),
# `make install` installs the programs and their data under PREFIX (staged under DESTDIR when
# given), `make package` makes the Debian package in build/package.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
PREFIX ?= /usr/local

.PHONY: all bootstrap host host-asan arm arm-debug web run test test-host test-asan test-web clean bench install package fuzz

all: host arm arm-debug

bootstrap:
	@scripts/bootstrap

arm: bootstrap
	cmake --preset arm >/dev/null
	cmake --build --preset arm -j $(JOBS)

# The same image unoptimised, with full debug information (build/arm-debug/torivel-debug.elf):
# gdb steps it line by line and sees every local. `torivel-sim --image` runs it.
arm-debug: bootstrap
	cmake --preset arm-debug >/dev/null
	cmake --build --preset arm-debug -j $(JOBS)

host: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

host-asan: bootstrap host
	cmake --preset host-asan >/dev/null
	cmake --build --preset host-asan -j $(JOBS)

# The clock in a web page (build/web): the PC build in WebAssembly, with the clip set the host
# build makes. Serve the folder with any static server (python3 -m http.server).
web: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host --target clipset -j $(JOBS)
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)

run: host arm
	build/bin/torivel-sim $(SIM_ARGS)

test-host: host arm arm-debug
	ctest --test-dir build/host $(CTEST_FLAGS)

test-asan: host-asan
	ctest --test-dir build/host-asan $(CTEST_FLAGS)

# The page in headless Chromium, against the PC build's torivel-sim (built first, so the two
# builds never share build/host at once).
test-web: host
	$(MAKE) --no-print-directory web
	node --test tests/web/page.test.mjs

test: test-host test-asan test-web

# BEFORE=PATH: a torivel-sim built from an older commit, which bench_speed runs beside this one.
bench: host arm
	$(MAKE) --no-print-directory web
	cmake --build --preset host --target bench -j $(JOBS)
	@for b in build/bin/bench_*; do [ -x "$$b" ] && { echo "== $$b"; TORIVEL_BENCH_BEFORE="$(BEFORE)" "$$b" || exit 1; }; done
	@echo "== the page (tests/web/bench.mjs)"; node tests/web/bench.mjs

install: host arm arm-debug
	DESTDIR="$(DESTDIR)" cmake --install build/host --prefix "$(PREFIX)"

package: host arm arm-debug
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
