#!/usr/bin/env bash
# Builds OpenCV (core, imgproc, imgcodecs) for Linux x86-64 instrumented with
# ThreadSanitizer (clang 14, -fsanitize=thread), together with instrumented
# zlib, libpng and libjpeg-turbo, all from Debian's own source packages (with
# Debian's patches applied), and installs them into one prefix under a cache
# directory.  OpenCV's parallel loops run on its own pthreads thread pool
# (TBB and OpenMP off): TBB's worker pool would be uninstrumented code.
#
# Usage: scripts/build-opencv-tsan.sh
#   Prints the install prefix as the last line of stdout; everything else goes
#   to stderr.
#
# The prefix contains:
#   lib/cmake/opencv4/OpenCVConfig.cmake   (pass its folder as OpenCV_DIR)
#   lib/libopencv_{core,imgproc,imgcodecs}.so.406, whose RUNPATH is lib/, with
#                                          zlib, libpng and libjpeg-turbo
#                                          linked in statically (no codec
#                                          library of the system can be
#                                          picked up in their place)
#   opencv-build-information.txt           (cv::getBuildInformation() text)
#   quenlar-tsan-key.txt                   (the inputs the cache key hashes)
#
# Whatever links these libraries must be built with clang 14 and
# -fsanitize=thread too: the ThreadSanitizer runtime comes with the program.
#
# Cache: ${QUENLAR_TSAN_CACHE:-/var/cache/quenlar-tsan}/<key>/, where <key> is
# the first 16 hex digits of the SHA-256 of quenlar-tsan-key.txt, which lists
# the source package versions used (opencv, zlib, libpng1.6, libjpeg-turbo),
# the clang version string and the versions of the packages that go into the
# generated code (clang, its runtime, the C and C++ library headers, nasm,
# Eigen), and the SHA-256 of this script and of the pieces of lib/ it uses.  A
# prefix counts as complete only once its .complete stamp exists; an
# incomplete one is wiped and rebuilt.  Downloaded and unpacked sources live
# in <cache>/src, build trees in <cache>/build (removed after success).
#
# Environment: JOBS (default: nproc), QUENLAR_TSAN_CACHE, KEEP_BUILD=1 (keep
# the build trees after success, for inspection).

set -euo pipefail

SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_TSAN_CACHE:-/var/cache/quenlar-tsan}"
JOBS="${JOBS:-$(nproc)}"
CC_T=clang-14
CXX_T=clang++-14
PACKAGES=(opencv zlib libpng1.6 libjpeg-turbo)
LOG_TAG="build-opencv-tsan"
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
# shellcheck source=scripts/lib/opencv-build.sh
. "$SCRIPT_DIR/lib/opencv-build.sh"

# ---------------------------------------------------------------------------
# Tools.  The installer returns at once when everything is present.
# ---------------------------------------------------------------------------
need_install=0
for c in "$CC_T" "$CXX_T" cmake ninja nasm dpkg-source make; do
    command -v "$c" >/dev/null 2>&1 || need_install=1
done
[ -f /usr/include/eigen3/Eigen/Core ] || need_install=1
case "$("$CC_T" -print-file-name=libclang_rt.tsan-x86_64.a 2>/dev/null)" in
    /*) ;;
    *) need_install=1 ;;  # no ThreadSanitizer runtime
esac
if [ "$need_install" = 1 ]; then
    sh "$SCRIPT_DIR/install-packages.sh" clang sources source-builds
fi

fetch_sources "${PACKAGES[@]}"

# ---------------------------------------------------------------------------
# Cache key.
# ---------------------------------------------------------------------------
cache_enter "$(
    source_key_lines "${PACKAGES[@]}"
    cat <<EOF
clang=$("$CXX_T" --version | sed -n 1p)
clang-14=$(pkgver clang-14)
libclang-rt-14-dev=$(pkgver libclang-rt-14-dev)
libstdc++-12-dev=$(pkgver libstdc++-12-dev)
libc6-dev=$(pkgver libc6-dev)
nasm=$(pkgver nasm)
libeigen3-dev=$(pkgver libeigen3-dev)
EOF
    script_key_lines "$SCRIPT_PATH" debian-sources.sh apt-archive.sh opencv-build.sh hardening-flags.sh
)"

# Line tables only as debug information: enough for file and line in every
# report frame, at a fraction of the build time of -g.  Every static library
# goes into a shared OpenCV module, hence PIC.
TSAN="-fsanitize=thread -gline-tables-only -fPIC"
# The codec libraries' symbols stay inside the OpenCV module that links them.
SHARED_LD="-fsanitize=thread -Wl,--exclude-libs,ALL"

build_zlib "$TSAN" CC="$CC_T" LDFLAGS="-fsanitize=thread"
build_libpng "$TSAN" "-fsanitize=thread" --with-pic CC="$CC_T"
# The SIMD routines are assembly and so not instrumented; the C code around
# them is.
build_libjpeg_turbo "-O2 -Wall $TSAN" \
    -DCMAKE_C_COMPILER="$CC_T" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON

# Different from Debian's build of OpenCV, beyond the modules and codecs:
#   - the parallel framework is OpenCV's pthreads pool instead of TBB;
#   - OpenCL off (Debian: on; it only serves UMat and needs an OpenCL
#     runtime, which the host machines do not have);
#   - LAPACK off (Debian: on, through the system's BLAS and LAPACK, which
#     would be uninstrumented code, with threads of its own where OpenBLAS is
#     the chosen alternative).  OpenCV hands only large matrices to LAPACK
#     and, when it has LAPACK, runs its own GEMM in the SSE2 baseline code
#     only; CV_GEMM_BASELINE_ONLY makes the same choice here;
#   - OpenGL off (Debian: on; core's OpenGL interop is not used here);
#   - imgcodecs with PNG, JPEG and OpenCV's built-in formats (BMP, PxM, PFM,
#     HDR, Sun raster) only: no TIFF, WebP, OpenEXR, JPEG 2000, GDAL, GDCM;
#   - shared modules with a RUNPATH to this prefix (Debian: no RPATH), so a
#     program linked against them never loads Debian's OpenCV instead;
#   - clang 14 with -fsanitize=thread (Debian: GCC 12).  OpenCV itself
#     marks the few deliberate unlocked reads of its thread pool for
#     ThreadSanitizer when built with clang, which is why clang is used;
#   - no CPU dispatch (Debian: SSE4.1 to AVX-512 copies of each kernel
#     beside the SSE2 baseline, one chosen at run time): every kernel is
#     compiled once, in its baseline form.  The copies differ only in the
#     instructions of a loop body; the split of a loop into stripes, which
#     thread runs which stripe, the rows each stripe reads and writes and the
#     locks around them are the same source in every copy, so the sharing
#     that ThreadSanitizer checks is the same as in the dispatched builds,
#     at a fraction of the compile work.  It is also seen whole: clang 14's
#     ThreadSanitizer checks loads and stores of at most 16 bytes, so the
#     SSE2 kernels' vector accesses are all checked, while the 32- and
#     64-byte ones of an AVX2 or AVX-512 copy (the copy chosen on most
#     machines) would pass unseen.
# Shared modules leave the ThreadSanitizer runtime's symbols to the program
# (clang links it into executables only), hence no --no-undefined.
build_opencv "$TSAN" "$TSAN -DCV_GEMM_BASELINE_ONLY" \
    -DCMAKE_C_COMPILER="$CC_T" -DCMAKE_CXX_COMPILER="$CXX_T" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="$SHARED_LD" \
    -DCMAKE_MODULE_LINKER_FLAGS="$SHARED_LD" \
    -DOPENCV_SKIP_LINK_NO_UNDEFINED=ON \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_RPATH="$PREFIX/lib" \
    -DBUILD_SHARED_LIBS=ON \
    -DWITH_GPHOTO2=OFF \
    -DCPU_DISPATCH=

for m in core imgproc imgcodecs; do
    lib="$PREFIX/lib/libopencv_$m.so"
    [ -e "$lib" ] || die "libopencv_$m.so missing"
    undefined=$(nm -D --undefined-only "$lib")
    grep -q ' __tsan_func_entry$' <<<"$undefined" || die "libopencv_$m.so is not instrumented"
    dynamic=$(readelf -d "$lib")
    deps=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
    case " $deps" in *" libtbb"* | *" libpng"* | *" libjpeg"* | *" libz."* | *" libgomp"*)
        die "libopencv_$m.so needs an uninstrumented library: $deps" ;;
    esac
    grep -q "(RUNPATH).*\[$PREFIX/lib\]" <<<"$dynamic" ||
        die "libopencv_$m.so has no RUNPATH to $PREFIX/lib"
done

cache_leave quenlar-tsan-key.txt
