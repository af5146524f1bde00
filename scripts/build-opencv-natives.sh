#!/usr/bin/env bash
# Builds a static OpenCV (core, imgproc, imgcodecs) for the jar's Linux
# natives, together with static zlib, libpng, libjpeg-turbo and oneTBB, all from
# Debian 12's source packages (with Debian's patches applied: the OpenCV
# 4.6 of Debian 12's libopencv-dev), compiled position-independent inside the
# Debian 11 root of scripts/lib/natives-root.sh with its GCC 10 and glibc
# 2.31, and installs them into one prefix under a cache directory.  For
# aarch64 the same sources are cross-compiled there by the root's aarch64 GCC
# 10 against its arm64 glibc 2.31 (cmake/linux-aarch64.cmake), with every
# multiply and add rounded apart as x86-64's SSE2 code rounds them
# (-ffp-contract=off, cmake/neon-separate-multiply-add/arm_neon.h); for arm
# (ARMv7-A hard-float) by the armhf cross GCC 10 against its glibc 2.31
# (cmake/linux-arm.cmake), on the VFPv3-D16 baseline without NEON, with
# 64-bit file offsets; for riscv64 (rv64gc, lp64d) by the riscv64 cross GCC 10
# against its glibc 2.31 (cmake/linux-riscv64.cmake), on OpenCV's and
# libjpeg-turbo's scalar code: see docs/release.md.
#
# Usage: scripts/build-opencv-natives.sh [--arch x86-64|aarch64|arm|riscv64]
#   Prints the install prefix as the last line of stdout.  Progress goes to
#   stderr; when a step fails, one line names it and the last line of its
#   output (the whole output stays in the log beside the cache entry).
#
# Inside the root the prefix is /mnt/opencv and the sources are under
# /mnt/src: the prefix's CMake files name /mnt/opencv, so whatever links it is
# built in the same root with the prefix bound there (build-natives.sh does).
# Compiled paths start at /mnt, mapped away (-ffile-prefix-map), so neither
# the cache's place on the host nor the build folders reach the code.
#
# The prefix contains:
#   lib/cmake/opencv4/OpenCVConfig.cmake, lib/libopencv_{core,imgproc,imgcodecs}.a
#   lib/libz.a lib/libpng16.a lib/libjpeg.a lib/libtbb.a and their headers in
#                                          include/ (TBB's CMake files in lib/cmake/TBB)
#   opencv-build-information.txt           (cv::getBuildInformation() text)
#   compile-commands/PIECE.txt             (each piece's compilations)
#   quenlar-natives-key.txt                (the inputs the cache key hashes)
#
# Cache: ${QUENLAR_NATIVES_CACHE:-/var/cache/quenlar-natives}/<key>/, where
# <key> hashes the source package versions, the build root's cache entry and
# the versions of its compiler, C library and assembler, the Eigen headers'
# package version, and the digests of this script and of the pieces of
# scripts/lib it uses.  A prefix counts as complete only once its .complete
# stamp exists; an incomplete one is wiped and rebuilt.  Sources live in
# <cache>/src, build trees in <cache>/build (removed after success).
#
# Environment: JOBS (default: nproc), QUENLAR_NATIVES_CACHE, KEEP_BUILD=1,
# NATIVES_ARCH (the architecture when --arch is not given; default x86-64).
set -euo pipefail

ARCH=${NATIVES_ARCH:-x86-64}
if [ "${1:-}" = --arch ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--arch x86-64|aarch64|arm|riscv64]" >&2; exit 2; }
    ARCH=$2; shift 2
fi
# --inside: the builds themselves, as this script runs them inside the root.
case ${1:-} in
    "" | --inside) ;;
    *) echo "usage: $0 [--arch x86-64|aarch64|arm|riscv64]" >&2; exit 2 ;;
esac
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_NATIVES_CACHE:-/var/cache/quenlar-natives}"
JOBS="${JOBS:-$(nproc)}"
PACKAGES=(opencv zlib libpng1.6 libjpeg-turbo onetbb)
LOG_TAG="build-opencv-natives"

# ---------------------------------------------------------------------------
# Inside the root: the builds themselves, with the folders bound under /mnt.
# ---------------------------------------------------------------------------
if [ "${1:-}" = --inside ]; then
    CACHE_ROOT=/mnt
    # shellcheck source=scripts/lib/log.sh
    . "$SCRIPT_DIR/lib/log.sh"
    # shellcheck source=scripts/lib/debian-sources.sh
    . "$SCRIPT_DIR/lib/debian-sources.sh"
    PREFIX=/mnt/opencv BUILD_ROOT=/mnt/build EIGEN_INCLUDE_PATH=/mnt/eigen3
    for entry in $SOURCE_VERSIONS; do
        package=${entry%%=*} version=${entry#*=}
        SRC_VER[$package]=$version
        SRC_DIR[$package]=$SRC_ROOT/${package}_$(safe_ver "$version")/tree
    done
    # shellcheck source=scripts/lib/opencv-build.sh
    . "$SCRIPT_DIR/lib/opencv-build.sh"
    # Every static library goes into a shared library, hence PIC; the
    # hardening flags are those of lib/hardening-flags.sh for the target.
    target=elf-x86_64
    [ "$ARCH" = x86-64 ] || target=elf-$ARCH
    FLAGS="-fPIC -ffile-prefix-map=/mnt/= $(hardening_cflags "$target")"
    zlib_env=() png_args=() cmake_cross=() opencv_flags=""
    echo 'find_package(Threads REQUIRED)' > "$BUILD_ROOT/opencv-project.cmake"
    # opencv_cpu BASELINE BASELINE_DISABLE: OpenCV's instruction sets, nothing
    # dispatched; set once OpenCV's project() has read the command line's values.
    opencv_cpu() {
        cat >> "$BUILD_ROOT/opencv-project.cmake" <<CPU
set(CPU_BASELINE "$1" CACHE STRING "" FORCE)
set(CPU_BASELINE_DISABLE "$2" CACHE STRING "" FORCE)
set(CPU_DISPATCH "" CACHE STRING "" FORCE)
CPU
    }
    if [ "$ARCH" != x86-64 ]; then
        # The root's cross tools for ARCH, and its flags (-ffp-contract=off
        # and the like) for every piece, as the natives have them.
        # shellcheck source=scripts/lib/natives-root.sh
        . "$SCRIPT_DIR/lib/natives-root.sh"
        natives_arch "$ARCH"
        FLAGS+=" $NATIVES_CFLAGS"
        zlib_env=(CHOST="${CROSS%-}" CC="${CROSS}gcc")
        png_args=(--host="${CROSS%-}" CC="${CROSS}gcc")
        cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="/mnt/cmake/$NATIVES_TOOLCHAIN")
    fi
    if [ "$ARCH" = aarch64 ]; then
        # OpenCV's NEON multiply-adds spelled as a multiply and an add.
        opencv_flags="-isystem /mnt/cmake/neon-separate-multiply-add"
        # lib/opencv-build.sh names the x86-64 instruction sets; on aarch64
        # the baseline is OpenCV's (NEON, which every aarch64 processor has,
        # and its half-float conversions) and nothing is dispatched, so that
        # the arithmetic does not depend on the processor.
        opencv_cpu "NEON;FP16" ""
    fi
    if [ "$ARCH" = arm ]; then
        # Debian armhf's baseline, the compiler's default: VFPv3-D16 (which
        # has no fused multiply-add; VFPv4 has), and no NEON: OpenCV's 32-bit
        # NEON layer divides and takes square roots by reciprocal estimates,
        # flushes subnormals to zero and has no double lanes, where its
        # scalar code rounds as x86-64's SSE2 code does.  Nothing dispatched.
        opencv_cpu "" "VFPV3;NEON;FP16"
    fi
    jpeg_args=()
    if [ "$ARCH" = riscv64 ]; then
        # rv64gc has no vector extension: OpenCV's scalar code (its RVV code
        # needs RVV intrinsics, which GCC 10 lacks), nothing dispatched.
        opencv_cpu "" ""
        # libjpeg-turbo has no SIMD code for riscv64, and its C code is what
        # its SIMD code elsewhere equals bit for bit; lib/opencv-build.sh asks
        # for SIMD code, which is let go once its project() has read that.
        echo 'set(REQUIRE_SIMD OFF CACHE BOOL "" FORCE)' > "$BUILD_ROOT/without-simd.cmake"
        jpeg_args=(-DCMAKE_PROJECT_INCLUDE="$BUILD_ROOT/without-simd.cmake")
    fi
    build_zlib "$FLAGS" "${zlib_env[@]}"
    build_libpng "$FLAGS" "" --with-pic "${png_args[@]}"
    build_libjpeg_turbo "-O2 -Wall $FLAGS" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${cmake_cross[@]}" "${jpeg_args[@]}"
    # OpenCV's parallel loops on oneTBB, as in Debian's build: OpenCV's own
    # pthreads pool wakes every worker for each loop and loses a tenth and more
    # of a batch's throughput to Debian's library on a machine of many cores.
    # Only the scheduler (libtbb) is needed; no hwloc binding, no allocator.
    # Debian 12's warning flags for GCC 12 name one that GCC 10 does not know
    # (-Wno-error=use-after-free); a compiler launcher leaves it out.
    log "building oneTBB ${SRC_VER[onetbb]}"
    cat > "$BUILD_ROOT/without-gcc12-flags" <<'LAUNCHER'
#!/bin/sh
for argument; do
    shift
    [ "$argument" = -Wno-error=use-after-free ] || set -- "$@" "$argument"
done
exec "$@"
LAUNCHER
    chmod +x "$BUILD_ROOT/without-gcc12-flags"
    CXXFLAGS="$FLAGS" cmake -S "${SRC_DIR[onetbb]}" -B "$BUILD_ROOT/onetbb" -G Ninja "${cmake_cross[@]}" \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$BUILD_ROOT/without-gcc12-flags;$(record_compiler onetbb)" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
        -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON -DTBB_ENABLE_IPO=OFF >&2
    cmake --build "$BUILD_ROOT/onetbb" -j"$JOBS" >&2
    cmake --install "$BUILD_ROOT/onetbb" >&2
    [ -f "$PREFIX/lib/libtbb.a" ] || die "oneTBB did not install libtbb.a"
    # As in the other static builds: LAPACK off, hence CV_GEMM_BASELINE_ONLY
    # (OpenCV's GEMM in the SSE2 baseline code, as Debian's build with LAPACK
    # runs it); OpenCL off (no OpenCL runtime on the host machines).
    # oneTBB's static target needs Threads::Threads, which OpenCV looks for
    # only later than it reads TBB's CMake files (opencv-project.cmake, above).
    OPENCV_PARALLEL=tbb build_opencv "-O2 $FLAGS $opencv_flags" \
        "-O2 -DCV_GEMM_BASELINE_ONLY $FLAGS $opencv_flags" "${cmake_cross[@]}" \
        -DCMAKE_PROJECT_INCLUDE="$BUILD_ROOT/opencv-project.cmake" \
        -DBUILD_SHARED_LIBS=OFF -DENABLE_PIC=ON -DCMAKE_INSTALL_LIBDIR=lib -DWITH_GPHOTO2=OFF \
        -DOPENCV_DOWNLOAD_PATH="$BUILD_ROOT/opencv-downloads"
    for m in core imgproc imgcodecs; do
        [ -f "$PREFIX/lib/libopencv_$m.a" ] || die "libopencv_$m.a missing"
    done
    exit 0
fi

# ---------------------------------------------------------------------------
# On the host: the tools, the root, the sources and the cache entry.
# ---------------------------------------------------------------------------
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$SCRIPT_DIR/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$SCRIPT_DIR/lib/natives-root.sh"
natives_arch "$ARCH" || die "cannot build OpenCV for '$ARCH'"
CMAKE_DIR="$(dirname "$SCRIPT_DIR")/cmake"

sh "$SCRIPT_DIR/install-packages.sh" natives >&2
natives_build_root || die "the $NATIVES_SUITE build root could not be made"
fetch_sources "${PACKAGES[@]}"

cache_enter "$(
    source_key_lines "${PACKAGES[@]}"
    printf 'build-root=%s %s\n' "$NATIVES_SUITE" "$(basename "$(dirname "$NATIVES_ROOT")")"
    printf 'arch=%s\n' "$ARCH"
    compilers=(g++-10 libc6-dev libstdc++-10-dev binutils)
    [ "$ARCH" = x86-64 ] || compilers=("g++-10-${CROSS%-}" "libc6-dev-$NATIVES_DEBIAN_ARCH-cross"
        "libstdc++-10-dev-$NATIVES_DEBIAN_ARCH-cross" "binutils-${CROSS%-}")
    for package in "${compilers[@]}" nasm cmake; do
        printf '%s=%s\n' "$package" "$(root_pkgver "$NATIVES_ROOT" "$package")"
    done
    printf 'libeigen3-dev=%s\n' "$(pkgver libeigen3-dev)"
    script_key_lines "$SCRIPT_PATH" debian-sources.sh apt-archive.sh opencv-build.sh hardening-flags.sh \
        debian-chroot.sh natives-root.sh
    toolchain=()
    [ "$ARCH" = x86-64 ] || toolchain=("$CMAKE_DIR/$NATIVES_TOOLCHAIN" "$CMAKE_DIR/linux-cross.cmake")
    [ "$ARCH" != aarch64 ] || toolchain+=("$CMAKE_DIR/neon-separate-multiply-add/arm_neon.h")
    [ "$ARCH" = x86-64 ] || printf 'cmake-sha256=%s\n' "$(cat "${toolchain[@]}" | sha256sum | cut -d' ' -f1)"
)"

LOG="$CACHE_ROOT/$KEY.log"
: > "$LOG"
versions=""
for package in "${PACKAGES[@]}"; do versions+="$package=${SRC_VER[$package]} "; done
# The whole output goes to the log; the progress lines also to stderr.
if ! in_debian_root "$NATIVES_ROOT" \
        --bind-ro "$SRC_ROOT" src --bind-ro "$SCRIPT_DIR" scripts \
        --bind-ro /usr/include/eigen3 eigen3 --bind-ro "$CMAKE_DIR" cmake \
        --bind "$PREFIX" opencv --bind "$BUILD_ROOT" build \
        --env JOBS="$JOBS" --env SOURCE_VERSIONS="$versions" --env NATIVES_ARCH="$ARCH" -- \
        bash /mnt/scripts/build-opencv-natives.sh --inside 2>&1 |
        tee -a "$LOG" | grep --line-buffered "^\[$LOG_TAG\]" >&2; then
    step=$(grep "^\[$LOG_TAG\] building" "$LOG" | tail -n 1 | sed "s/^\[$LOG_TAG\] //")
    die "${step:-the build} for $ARCH failed in the $NATIVES_SUITE root: $(failure_detail "$LOG" "[$LOG_TAG] building" |
        sed "s/^\[$LOG_TAG\] error: //") (full log: $LOG)"
fi
cache_leave quenlar-natives-key.txt
