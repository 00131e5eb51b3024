# The everyday commands. CMake does the building; see docs/development.md.
JOBS ?= $(shell nproc)
export JOBS
PRESETS := linux asan tsan windows
PACKAGE := ValcoraToken-win64

.NOTPARALLEL:
.PHONY: quick demo bench test whole fuzz lint dist format clean card card-for-wine
.PHONY: packages-build packages-bench packages-fuzz packages-windows packages-all

# The quick path for daily work: the Linux build and its tests.
quick: packages-build test-linux

# Takes a simulated card from blank to a verified signature; see examples/demo.cpp.
demo: packages-build configure-linux
	cmake --build --preset linux -j $(JOBS) --target run_demo

# Commands, bytes, CPU time and memory; see docs/benchmarks.md.
bench: packages-bench configure-linux
	cmake --build --preset linux -j $(JOBS) --target valcora_bench
	@build/linux/bin/valcora_bench

test: packages-all lint $(PRESETS:%=test-%) whole

# Each test program of the Linux build run whole, in one process, as ctest never runs it; see
# docs/development.md.
whole: packages-build build-linux
	ctest --test-dir build/linux/whole -j $(JOBS) --output-on-failure --no-tests=error

# Keep a simulated card in a reader until Ctrl-C, for a host of one's own: in pcscd for a Linux program, in the
# shared reader for one under Wine. Standard output gets only the shell commands that reach the card, and
# comments; the lines out, in and new on standard input take the card out, put it back or put in a fresh one.
# See docs/stand-in-reader.md. For example: make card CARD_PROFILE=biometric
card:
	@scripts/install-packages build pcscd >&2
	@$(MAKE) --no-print-directory configure-linux >&2
	@cmake --build --preset linux -j $(JOBS) --target sim_card_in_pcscd >&2
	@build/linux/bin/sim_card_in_pcscd $(CARD_PROFILE)

card-for-wine:
	@scripts/install-packages build windows >&2
	@$(MAKE) --no-print-directory configure-windows >&2
	@cmake --build --preset windows -j $(JOBS) --target sim_pcsc_library sim_reader_server >&2
	@build/windows/native/bin/sim_card_for_wine $(CARD_PROFILE)

# Runs the fuzzers side by side; see fuzz/README.md. For example: make fuzz FUZZ_SECONDS=60 FUZZ_TARGETS=control2
FUZZ_SECONDS ?= 600
fuzz: packages-fuzz build-fuzz
	scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

lint: configure-linux
	scripts/format --check
	scripts/lint

# The Windows package; see docs/packaging.md.
dist: packages-windows configure-windows
	cmake --build --preset windows -j $(JOBS) --target valcora_package
	rm -rf dist
	cmake --install build/windows --prefix dist/$(PACKAGE) --strip
	cd dist && cmake -E tar cf $(PACKAGE).zip --format=zip $(PACKAGE)

format:
	scripts/format

clean:
	rm -rf build dist

packages-build:
	@scripts/install-packages build

packages-bench:
	@scripts/install-packages build pcscd bench

packages-windows:
	@scripts/install-packages build windows

packages-fuzz:
	@scripts/install-packages build fuzz

packages-all:
	@scripts/install-packages build windows pcscd check

configure-%:
	@test -f build/$*/build.ninja || cmake --preset $* --log-level=WARNING

build-%: configure-%
	cmake --build --preset $* -j $(JOBS)

test-%: build-%
	ctest --preset $* -j $(JOBS)
