#!/usr/bin/env bash
# Builds a static OpenCV (core, imgproc, imgcodecs) for Windows x86-64 with
# MinGW-w64, together with static zlib, libpng and libjpeg-turbo, all from
# Debian's own source packages (with Debian's patches applied), and installs
# them into one prefix under a cache directory.
#
# Usage: scripts/build-opencv-mingw.sh
#   Prints the install prefix as the last line of stdout; everything else goes
#   to stderr.
#
# The prefix contains:
#   lib/cmake/opencv4/OpenCVConfig.cmake   (pass as OpenCV_DIR, or the prefix
#                                           as CMAKE_PREFIX_PATH)
#   lib/libopencv_{core,imgproc,imgcodecs}460.a
#   lib/libz.a lib/libpng16.a lib/libjpeg.a and their headers in include/
#   opencv-build-information.txt           (cv::getBuildInformation() text)
#   compile-commands/PIECE.txt             (each piece's compilations)
#   quenlar-mingw-key.txt                  (the inputs the cache key hashes)
#
# Cache: ${QUENLAR_MINGW_CACHE:-/var/cache/quenlar-mingw}/<key>/, where <key>
# is the first 16 hex digits of the SHA-256 of quenlar-mingw-key.txt, which
# lists the source package versions used (opencv, zlib, libpng1.6,
# libjpeg-turbo), the MinGW g++ version string and package versions, the
# Eigen package version, and the SHA-256 of this script, of
# the pieces of lib/ it uses and of the toolchain file.  A prefix counts as
# complete only once its .complete stamp exists; an incomplete one is wiped
# and rebuilt.  Downloaded and unpacked sources live in <cache>/src, build
# trees in <cache>/build (removed after success).
#
# Environment: JOBS (default: nproc), QUENLAR_MINGW_CACHE, KEEP_BUILD=1 (keep
# the build trees after success, for inspection).

set -euo pipefail

SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
REPO_DIR="$(dirname "$SCRIPT_DIR")"
TOOLCHAIN="$REPO_DIR/cmake/mingw-w64-x86_64.cmake"
CACHE_ROOT="${QUENLAR_MINGW_CACHE:-/var/cache/quenlar-mingw}"
JOBS="${JOBS:-$(nproc)}"
TRIPLET=x86_64-w64-mingw32
CC_W="$TRIPLET-gcc-posix"
CXX_W="$TRIPLET-g++-posix"
PACKAGES=(opencv zlib libpng1.6 libjpeg-turbo)
LOG_TAG="build-opencv-mingw"
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
# shellcheck source=scripts/lib/opencv-build.sh
. "$SCRIPT_DIR/lib/opencv-build.sh"

[ -f "$TOOLCHAIN" ] || die "toolchain file not found: $TOOLCHAIN"

# ---------------------------------------------------------------------------
# Tools.  The installer returns at once when everything is present.
# ---------------------------------------------------------------------------
need_install=0
for c in "$CC_W" "$CXX_W" cmake ninja nasm dpkg-source make; do
    command -v "$c" >/dev/null 2>&1 || need_install=1
done
[ -f /usr/include/eigen3/Eigen/Core ] || need_install=1
if [ "$need_install" = 1 ]; then
    [ -x "$SCRIPT_DIR/install-windows-deps.sh" ] ||
        die "missing tools and no $SCRIPT_DIR/install-windows-deps.sh"
    "$SCRIPT_DIR/install-windows-deps.sh"
fi

fetch_sources "${PACKAGES[@]}"

# ---------------------------------------------------------------------------
# Cache key.
# ---------------------------------------------------------------------------
cache_enter "$(
    source_key_lines "${PACKAGES[@]}"
    cat <<EOF
mingw-g++=$("$CXX_W" --version | sed -n 1p)
mingw-g++-dumpfullversion=$("$CXX_W" -dumpfullversion)
g++-mingw-w64-x86-64-posix=$(pkgver g++-mingw-w64-x86-64-posix)
mingw-w64-x86-64-dev=$(pkgver mingw-w64-x86-64-dev)
binutils-mingw-w64-x86-64=$(pkgver binutils-mingw-w64-x86-64)
libeigen3-dev=$(pkgver libeigen3-dev)
toolchain-sha256=$(sha256sum "$TOOLCHAIN" | cut -d' ' -f1)
EOF
    script_key_lines "$SCRIPT_PATH" debian-sources.sh apt-archive.sh opencv-build.sh hardening-flags.sh
)"

# The assembler flag turns aligned vector moves into unaligned ones (see the
# toolchain file); the hardening flags are those of lib/hardening-flags.sh.
HARDENING=$(hardening_cflags pe-x86_64)
WA_FLAG="-Wa,-muse-unaligned-vector-move $HARDENING"

build_zlib "$WA_FLAG" CHOST=$TRIPLET CC="$CC_W" AR="$TRIPLET-ar" RANLIB="$TRIPLET-ranlib"
build_libpng "$WA_FLAG" "" --host=$TRIPLET CC="$CC_W"
build_libjpeg_turbo "-O2 -Wall $HARDENING" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"

# LAPACK is off: Debian's build has it, but OpenCV hands only large matrices
# to it (LU/gemm from 100 rows, SVD from 25, QR from 30).  Having LAPACK also
# makes OpenCV run its own GEMM (used below those sizes) in the SSE2 baseline
# code only, instead of the FMA-contracted AVX2/AVX-512 variants, whose sums
# round differently; CV_GEMM_BASELINE_ONLY gives the same choice without
# LAPACK.  The pthreads pool runs on winpthreads; OpenCV's Windows branch
# never probes pthread.h, so HAVE_PTHREAD is given here.
# OpenCV's error messages carry __FILE__; the prefix map keeps the cache's
# folders out of the shipped DLLs (the paths start at the source tree's name).
PATH_MAP="-fmacro-prefix-map=$CACHE_ROOT/="
build_opencv "-O2 $PATH_MAP $HARDENING" "-O2 -DCV_GEMM_BASELINE_ONLY $PATH_MAP $HARDENING" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DBUILD_SHARED_LIBS=OFF \
    -DWITH_OPENCL_D3D11_NV=OFF -DWITH_DIRECTX=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF \
    -DWITH_WIN32UI=OFF -DHAVE_PTHREAD=1

for m in core imgproc imgcodecs; do
    ls "$PREFIX"/lib/libopencv_"$m"*.a >/dev/null 2>&1 || die "libopencv_$m missing"
done

cache_leave quenlar-mingw-key.txt
