# Entry points of the project; every target installs what it needs first: the
# lists of scripts/packages.txt that it names to scripts/install-packages.sh.
BUILD ?= build
JOBS ?= $(shell nproc)
# Every recipe runs in bash with pipefail: a step that fails inside a pipeline
# or a command substitution (a third-party build whose prefix is captured)
# stops make there, after the one line that step printed.
SHELL := /bin/bash
.SHELLFLAGS := -eo pipefail -c

.PHONY: all setup build test bench clean

all: build

install = sh scripts/install-packages.sh
setup:
	$(install) build

# CONFIGURE_ARGS: more cache settings for the Linux and Windows builds.
CONFIGURE_ARGS ?=
build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The report page's tests need the browser, which building does not; the
# configuration then finds Node.js and ESLint.
test: build
	$(install) browser
	cmake $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The C and C++ files formatted by clang-format 14 as .clang-format says
# (scripts/format.sh names the files), or checked to be: format-check fails,
# listing the files that differ.
.PHONY: format format-check
format:
	$(install) format
	bash scripts/format.sh

format-check:
	$(install) format
	bash scripts/format.sh --check

# Draws sample photographs into demo/ and runs findcircles, score and overlay on
# them with quenlar-inspect; each job prints its record and the images it wrote.
DEMO ?= demo
INSPECT = $(BUILD)/quenlar-inspect
.PHONY: demo
demo: build
	mkdir -p $(DEMO)
	$(INSPECT) sample $(DEMO)/photo.png
	$(INSPECT) findcircles $(DEMO)/photo.png --out $(DEMO)/closeup.png --frame $(DEMO)/frame.png --save-frame --caption1 A-17 --caption2 Quenlar
	$(INSPECT) score $(DEMO)/photo.png --out $(DEMO)/score.png --number 1
	$(INSPECT) sample $(DEMO)/small-disc.png --radius 420
	$(INSPECT) overlay $(DEMO)/small-disc.png $(DEMO)/overlay.png
	@echo "images in $(DEMO)/:"; ls -1 $(DEMO)/*.png

# The benchmarks in their own Release build; prints the tables (a few minutes),
# then the soak: 16 host threads making 20000 mixed calls while the resident set
# is sampled, failing when the second half of the run grows by more than 2 %,
# and the same mix as other hosts make it (a few minutes more).
BENCH_BUILD ?= build-bench
.PHONY: bench-build soak
# The benchmarks' Release build, configured by every target that builds in it.
configure_bench = $(install) bench && \
  cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUENLAR_BUILD_BENCH=ON -DQUENLAR_BUILD_TESTS=OFF
bench-build: setup
	$(configure_bench)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quenlar_bench quenlar_soak

bench: bench-build
	$(BENCH_BUILD)/bench/quenlar_bench $(BENCH_ARGS)
	$(BENCH_BUILD)/bench/quenlar_soak $(SOAK_ARGS)

soak: bench-build
	$(BENCH_BUILD)/bench/quenlar_soak $(SOAK_ARGS)

# The report page of a made-up batch of REPORT_ROWS photographs in
# $(BENCH_BUILD)/report-page: its weight, and how long headless Chromium takes to
# draw its first page, load its thumbnails, sort and filter.
REPORT_ROWS ?= 100000
.PHONY: bench-report
bench-report: setup
	$(install) browser
	$(configure_bench)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target synthetic_report
	rm -rf $(BENCH_BUILD)/report-page
	$(BENCH_BUILD)/bench/synthetic_report $(BENCH_BUILD)/report-page $(REPORT_ROWS)
	/usr/bin/python3 bench/report_page/load_time.py $(BENCH_BUILD)/report-page/report.html

# The batch on many machines, on this one: N = 1, 2, 4 and 8 shards of one set of
# 5-megapixel photographs run at once with --jobs = cores / N, their photographs
# per second and merge's time; then merge's time for 100000 rows in 64 shards.
.PHONY: bench-scale
bench-scale: setup
	$(configure_bench)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quenlar-inspect
	/usr/bin/python3 -B bench/scale/shard_throughput.py $(BENCH_BUILD)/quenlar-inspect
	/usr/bin/python3 -B bench/scale/merge_time.py $(BENCH_BUILD)/quenlar-inspect

# The whole C++ test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (LeakSanitizer on) in its own build folder; any report fails the test it comes
# from. Tests of other languages or of the build's own properties (the Java host,
# whose JVM cannot load an instrumented library, and the export and dependency
# check, which the instrumentation changes) are left out, as is any test
# labelled no_sanitize.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_SKIP ?= ^(exported_names|java_host)$$
.PHONY: test-sanitize fuzz
test-sanitize: setup
	$(install) browser
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLAR_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --label-exclude no_sanitize --exclude-regex '$(SANITIZE_SKIP)'

# The two fuzz targets (libFuzzer, clang 14, ASan and UBSan) in build-fuzz, each
# run for FUZZ_SECONDS (default 120): arbitrary bytes as the photograph, and
# inputs read as whole calls; then the call fuzzer against the jar's x86-64
# natives as built (make natives: hardened, with their own OpenCV) for
# FUZZ_LIBRARY_SECONDS (default 60). Fails on any crash, hang, leak, sanitizer
# report or record or file the written behaviour does not allow; then prints
# which of the library's source lines the runs reached (build-fuzz-coverage).
FUZZ_SECONDS ?= 120
FUZZ_LIBRARY_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
FUZZ_COVERAGE_BUILD ?= build-fuzz-coverage
fuzz: natives setup
	$(install) clang
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) FUZZ_BUILD=$(FUZZ_BUILD) \
	  FUZZ_LIBRARY=$(NATIVES_BUILD)/libQuenlar.so FUZZ_LIBRARY_SECONDS=$(FUZZ_LIBRARY_SECONDS) \
	  FUZZ_COVERAGE_BUILD=$(FUZZ_COVERAGE_BUILD) bash fuzz/run.sh

# The library, quenlar-inspect and the test programs of the threaded tests
# (the target thread_sanitizer_tests) built with ThreadSanitizer (clang 14)
# in build-tsan, against an OpenCV with its codec libraries that
# scripts/build-opencv-tsan.sh builds instrumented, on OpenCV's pthreads pool,
# once from Debian's sources and keeps under /var/cache/quenlar-tsan. Runs the
# threaded tests and a four-worker batch under it (tests/thread_sanitizer/run.sh);
# any report fails the run. Line tables are the debug information: a report
# names the file and line of every frame with them.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS = -O2 -gline-tables-only -DNDEBUG
.PHONY: test-tsan
test-tsan: setup
	$(install) clang sources source-builds
	prefix=$$(JOBS=$(JOBS) bash scripts/build-opencv-tsan.sh | tail -n 1) && \
	  cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(TSAN_FLAGS)" \
	    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	    -DQUENLAR_SANITIZE_THREAD=ON -DOpenCV_DIR="$$prefix/lib/cmake/opencv4"
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target thread_sanitizer_tests
	bash tests/thread_sanitizer/run.sh $(TSAN_BUILD)

# The Windows x86-64 DLLs, cross-built with MinGW-w64 against a static OpenCV
# that scripts/build-opencv-mingw.sh builds once from Debian's sources and keeps
# under /var/cache/quenlar-mingw, and the static libdeflate of
# scripts/build-libdeflate.sh (under /var/cache/quenlar-libdeflate). OpenCV_DIR is given each time: when the cache's
# key changes, the build must not keep the OpenCV of the old entry.
WINDOWS_BUILD ?= build-windows
.PHONY: windows test-windows
windows:
	bash scripts/install-windows-deps.sh
	prefix=$$(bash scripts/build-opencv-mingw.sh | tail -n 1) && \
	  deflate=$$(bash scripts/build-libdeflate.sh --mingw | tail -n 1) && \
	  cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_PREFIX_PATH="$$prefix" -DOpenCV_DIR="$$prefix/lib/cmake/opencv4" \
	    -DQUENLAR_LIBDEFLATE_PREFIX="$$deflate" \
	    -DQUENLAR_LINUX_INSPECT=$(CURDIR)/$(BUILD)/quenlar-inspect $(CONFIGURE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@echo "built:"; ls -1 $(WINDOWS_BUILD)/*.dll $(WINDOWS_BUILD)/quenlar-inspect.exe

# The Windows host test under Wine, compared file for file with the Linux build.
test-windows: build windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure

# The jar's Linux natives in build-natives/ (x86-64), build-natives-aarch64/
# (64-bit ARM), build-natives-arm/ (32-bit ARM, ARMv7 hard-float) and
# build-natives-riscv64/ (64-bit RISC-V):
# libQuenlar.so and libBrinvale.so with OpenCV, its codecs and the C++ and GCC
# runtimes linked in, loading nothing but the C library (glibc 2.31 or
# later). They are built, the other pairs cross-compiled, in a Debian 11
# root (scripts/debian-root.sh) against a static OpenCV that
# scripts/build-opencv-natives.sh builds there once per architecture from
# Debian 12's sources and keeps under /var/cache/quenlar-natives.
NATIVES_BUILD ?= build-natives
NATIVES_AARCH64_BUILD ?= build-natives-aarch64
NATIVES_ARM_BUILD ?= build-natives-arm
NATIVES_RISCV64_BUILD ?= build-natives-riscv64
.PHONY: natives
natives:
	JOBS=$(JOBS) bash scripts/build-natives.sh $(NATIVES_BUILD)
	JOBS=$(JOBS) bash scripts/build-natives.sh --arch aarch64 $(NATIVES_AARCH64_BUILD)
	JOBS=$(JOBS) bash scripts/build-natives.sh --arch arm $(NATIVES_ARM_BUILD)
	JOBS=$(JOBS) bash scripts/build-natives.sh --arch riscv64 $(NATIVES_RISCV64_BUILD)

# The release in dist/: the JNA jar (natives of every platform), its sources and
# javadoc jars and its pom.xml, the Windows zip, the Debian package and the bill
# of materials, each printed with its size and SHA-256 (also in SHA256SUMS). The
# Linux build is configured with the Windows build folder and the natives'
# folder, whose DLLs and self-contained Linux libraries then go into the jar and
# the third-party notices; the Debian package keeps the build's own libraries,
# linked to Debian's shared OpenCV. Beside them the Maven bundles: the jar, its
# pom and side jars under the groupId of cmake/release_info.cmake
# (QUENLAR_MAVEN_GROUP_ID), and the relocation pom of quenlar:quenlar-jna, each
# file with its .md5 and .sha1 and, given SIGNING_KEY (an OpenPGP key of the
# keyring in GNUPGHOME: make dist SIGNING_KEY=FINGERPRINT), its .asc.
DIST ?= dist
SIGNING_KEY ?=
.PHONY: dist test-dist
dist: build windows natives
	$(install) clang release
	cmake -S . -B $(BUILD) -DQUENLAR_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD) \
	  -DQUENLAR_NATIVES_BUILD=$(CURDIR)/$(NATIVES_BUILD) \
	  -DQUENLAR_NATIVES_AARCH64_BUILD=$(CURDIR)/$(NATIVES_AARCH64_BUILD) \
	  -DQUENLAR_NATIVES_ARM_BUILD=$(CURDIR)/$(NATIVES_ARM_BUILD) \
	  -DQUENLAR_NATIVES_RISCV64_BUILD=$(CURDIR)/$(NATIVES_RISCV64_BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	SIGNING_KEY='$(SIGNING_KEY)' bash packaging/dist.sh $(BUILD) $(WINDOWS_BUILD) $(DIST)

# The container image of quenlar-inspect (packaging/container/Containerfile):
# the Debian package made from the Linux build on debian:bookworm-slim, written
# to dist/quenlar-inspect-VERSION.oci.tar. IMAGE_BASE=debootstrap makes the base
# image from Debian's archive where no image registry is reachable; PODMAN is
# the podman command (for example "podman --runtime runc").
IMAGE_BASE ?= registry
PODMAN ?= podman
.PHONY: image
image: build
	$(install) image
	PODMAN="$(PODMAN)" IMAGE_BASE=$(IMAGE_BASE) bash packaging/container/build-image.sh $(BUILD) $(DIST)

# The batch on many machines, for real (tests/scale, as root): the recipes of
# docs/batch.md on a one-node Slurm cluster started for the test, in podman
# containers of the image (built as make image builds it, on a base made with
# debootstrap, in a podman storage of the test's own), and with GNU parallel;
# each against one unsharded run, with a task killed and resumed on the way.
.PHONY: test-scale
test-scale: build
	$(install) image scale
	/usr/bin/python3 -B tests/scale/scale_test.py $(BUILD)

# The artifacts in dist/ as a user gets them: consumers built against the
# installed tree and the unpacked package, the Java host from the jar alone
# (also in bare Debian 11 and 12 roots), the jar's Linux natives (their
# dependencies, the accuracy tables, a C host in a root without libstdc++),
# lintian, the zip's files and its programs under Wine, the Windows C consumers,
# the notices and the bill of materials (against the CycloneDX 1.6 schema, with
# the validator of scripts/install-sbom-validator.sh); and the
# release built a second time from another clone of the commit, in another
# folder, which must give the same bytes (the first differing file is named).
RELEASE_TEST_BUILD ?= build-release-tests
test-dist: dist
	modules=$$(bash scripts/install-sbom-validator.sh | tail -n 1)/node_modules && \
	  cmake -S tests/release -B $(RELEASE_TEST_BUILD) -DQUENLAR_DIST=$(CURDIR)/$(DIST) \
	    -DQUENLAR_BUILD=$(CURDIR)/$(BUILD) -DQUENLAR_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD) \
	    -DQUENLAR_JOBS=$(JOBS) -DQUENLAR_SBOM_VALIDATOR="$$modules" -DQUENLAR_SIGNING_KEY='$(SIGNING_KEY)'
	cd $(RELEASE_TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The third-party builds that the targets above make on first use, into their
# caches outside the checkout: the natives' OpenCV for each architecture (with
# their Debian 11 root), the MinGW OpenCV and the ThreadSanitizer OpenCV, in
# the order CI's steps need them. CI runs this at the lowest priority beside
# its suites, so that these builds take the cores the tests leave idle; a
# target that needs an entry still being built waits for it and then reuses it.
.PHONY: third-party
third-party:
	JOBS=$(JOBS) bash scripts/build-opencv-natives.sh --arch x86-64 >/dev/null
	JOBS=$(JOBS) bash scripts/build-opencv-natives.sh --arch aarch64 >/dev/null
	JOBS=$(JOBS) bash scripts/build-opencv-natives.sh --arch arm >/dev/null
	JOBS=$(JOBS) bash scripts/build-opencv-natives.sh --arch riscv64 >/dev/null
	JOBS=$(JOBS) bash scripts/build-libdeflate.sh --natives x86-64 >/dev/null
	JOBS=$(JOBS) bash scripts/build-libdeflate.sh --natives aarch64 >/dev/null
	JOBS=$(JOBS) bash scripts/build-libdeflate.sh --natives arm >/dev/null
	JOBS=$(JOBS) bash scripts/build-libdeflate.sh --natives riscv64 >/dev/null
	bash scripts/install-windows-deps.sh
	JOBS=$(JOBS) bash scripts/build-opencv-mingw.sh >/dev/null
	JOBS=$(JOBS) bash scripts/build-libdeflate.sh --mingw >/dev/null
	$(install) clang sources source-builds
	JOBS=$(JOBS) bash scripts/build-opencv-tsan.sh >/dev/null

# Every build folder the targets above make; the release in $(DIST), the
# demo's photographs and the third-party caches outside the checkout stay.
clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(FUZZ_COVERAGE_BUILD) \
	  $(TSAN_BUILD) $(WINDOWS_BUILD) $(NATIVES_BUILD) $(NATIVES_AARCH64_BUILD) $(NATIVES_ARM_BUILD) \
	  $(NATIVES_RISCV64_BUILD) $(RELEASE_TEST_BUILD) \
	  build-third-party
