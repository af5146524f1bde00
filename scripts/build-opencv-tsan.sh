#!/usr/bin/env bash
# Builds OpenCV (core, imgproc, imgcodecs) for Linux x86-64 instrumented with
# ThreadSanitizer (clang 14, -fsanitize=thread), together with instrumented
# zlib, libpng and libjpeg-turbo, all from Debian's own source packages (with
# Debian's patches applied), and installs them into one prefix under a cache
# directory.  OpenCV's parallel loops run on its own pthreads thread pool
# (TBB and OpenMP off): TBB's worker pool would be uninstrumented code.
#
# Usage: scripts/build-opencv-tsan.sh [VAR]
#   Prints the install prefix as the last line of stdout; with VAR given the
#   line reads VAR=<prefix> instead (for `eval` or a Makefile include).
#   Everything else goes to stderr.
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
# Eigen), and the SHA-256 of this script and of lib/debian-sources.sh.  A
# prefix counts as complete only once its .complete stamp exists; an
# incomplete one is wiped and rebuilt.  Build trees live in <cache>/build
# (removed after success); the Debian sources are shared with the other
# builds from Debian's sources (see lib/debian-sources.sh).
#
# Environment: JOBS (default: nproc), QUENLAR_TSAN_CACHE, QUENLAR_DEBIAN_SOURCES,
# KEEP_BUILD=1 (keep the build trees after success, for inspection).

set -euo pipefail

OUT_VAR="${1:-}"
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_TSAN_CACHE:-/var/cache/quenlar-tsan}"
JOBS="${JOBS:-$(nproc)}"
CC_T=clang-14
CXX_T=clang++-14
PACKAGES=(opencv zlib libpng1.6 libjpeg-turbo)
LOG_TAG=build-opencv-tsan
# shellcheck source=lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
cache_stdout_to_fd3

# ---------------------------------------------------------------------------
# Tools.  The installer returns at once when everything is present.
# ---------------------------------------------------------------------------
need_install=0
for c in "$CC_T" "$CXX_T" cmake ninja nasm dpkg-source make; do
    command -v "$c" >/dev/null 2>&1 || need_install=1
done
[ -f /usr/include/eigen3/Eigen/Core ] || need_install=1
[ -n "$("$CC_T" -print-file-name=libclang_rt.tsan-x86_64.a 2>/dev/null | grep /)" ] || need_install=1
if [ "$need_install" = 1 ]; then
    sh "$SCRIPT_DIR/setup-tsan.sh"
fi

debian_source_index
for p in "${PACKAGES[@]}"; do fetch_source "$p"; done

# ---------------------------------------------------------------------------
# Cache key.
# ---------------------------------------------------------------------------
cache_enter "$(cat <<EOF
opencv=${SRC_VER[opencv]}
zlib=${SRC_VER[zlib]}
libpng1.6=${SRC_VER[libpng1.6]}
libjpeg-turbo=${SRC_VER[libjpeg-turbo]}
clang=$("$CXX_T" --version | sed -n 1p)
clang-14=$(pkgver clang-14)
libclang-rt-14-dev=$(pkgver libclang-rt-14-dev)
libstdc++-12-dev=$(pkgver libstdc++-12-dev)
libc6-dev=$(pkgver libc6-dev)
nasm=$(pkgver nasm)
libeigen3-dev=$(pkgver libeigen3-dev)
script-sha256=$(sha256sum "$SCRIPT_PATH" | cut -d' ' -f1)
debian-sources-sha256=$(debian_sources_sha256)
EOF
)"

# Debian's optimisation level for each package (dpkg-buildflags gives -O2;
# zlib's rules use -O3).  Line tables only as debug information: enough for
# file and line in every report frame, at a fraction of the build time of -g.
# Every static library goes into a shared OpenCV module, hence PIC.
TSAN="-fsanitize=thread -gline-tables-only -fPIC"
# The codec libraries' symbols stay inside the OpenCV module that links them.
SHARED_LD="-fsanitize=thread -Wl,--exclude-libs,ALL"

# ---------------------------------------------------------------------------
# zlib (Debian: CFLAGS ... -O3 -Wall -D_REENTRANT -DUNALIGNED_OK, ./configure)
# ---------------------------------------------------------------------------
log "building zlib ${SRC_VER[zlib]}"
mkdir -p "$BUILD_ROOT/zlib"
(
    cd "$BUILD_ROOT/zlib"
    CC="$CC_T" CFLAGS="-O3 -Wall -D_REENTRANT -DUNALIGNED_OK $TSAN" LDFLAGS="-fsanitize=thread" \
        "${SRC_DIR[zlib]}/configure" --static --prefix="$PREFIX" >&2
    make -j"$JOBS" libz.a >&2
    make install >&2
)
[ -f "$PREFIX/lib/libz.a" ] || die "zlib did not install libz.a"

# ---------------------------------------------------------------------------
# libpng (Debian: autotools configure, default hardware optimisations)
# ---------------------------------------------------------------------------
log "building libpng ${SRC_VER[libpng1.6]}"
mkdir -p "$BUILD_ROOT/libpng"
(
    cd "$BUILD_ROOT/libpng"
    "${SRC_DIR[libpng1.6]}/configure" --prefix="$PREFIX" \
        --disable-shared --enable-static --with-pic \
        CC="$CC_T" CFLAGS="-O2 $TSAN" \
        CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib -fsanitize=thread" >&2
    make -j"$JOBS" >&2
    make install >&2
)
[ -f "$PREFIX/lib/libpng16.a" ] || die "libpng did not install libpng16.a"

# ---------------------------------------------------------------------------
# libjpeg-turbo (Debian: CMake, WITH_SIMD=1, libjpeg 6.2 API, -O2)
# The SIMD routines are assembly and so not instrumented; the C code around
# them is.
# ---------------------------------------------------------------------------
log "building libjpeg-turbo ${SRC_VER[libjpeg-turbo]}"
cmake -S "${SRC_DIR[libjpeg-turbo]}" -B "$BUILD_ROOT/libjpeg-turbo" -G Ninja \
    -DCMAKE_C_COMPILER="$CC_T" \
    -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O2 -Wall $TSAN" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF >&2
cmake --build "$BUILD_ROOT/libjpeg-turbo" -j"$JOBS" >&2
cmake --install "$BUILD_ROOT/libjpeg-turbo" >&2
[ -f "$PREFIX/lib/libjpeg.a" ] || die "libjpeg-turbo did not install libjpeg.a"

# ---------------------------------------------------------------------------
# OpenCV
# Debian's choices where they concern the three modules: CPU_BASELINE SSE2
# without SSE3 (CPU_DISPATCH left at OpenCV's default), Eigen on, IPP, ITT
# and Carotene off, -O2.  Different from Debian's build:
#   - the parallel framework is OpenCV's pthreads pool instead of TBB;
#   - OpenCL off (Debian: on; it only serves UMat and needs an OpenCL
#     runtime, which the host machines do not have);
#   - LAPACK off (Debian: on, through an uninstrumented BLAS with threads of
#     its own).  OpenCV hands only large matrices to LAPACK and, when it has
#     LAPACK, runs its own GEMM in the SSE2 baseline code only;
#     CV_GEMM_BASELINE_ONLY makes the same choice here;
#   - imgcodecs with PNG, JPEG and OpenCV's built-in formats (BMP, PxM, PFM,
#     HDR, Sun raster) only: no TIFF, WebP, OpenEXR, JPEG 2000, GDAL, GDCM;
#   - shared modules with a RUNPATH to this prefix (Debian: no RPATH), so a
#     program linked against them never loads Debian's OpenCV instead;
#   - clang 14 with -fsanitize=thread (Debian: GCC 12).  OpenCV itself
#     marks the few deliberate unlocked reads of its thread pool for
#     ThreadSanitizer when built with clang, which is why clang is used.
# Shared modules leave the ThreadSanitizer runtime's symbols to the program
# (clang links it into executables only), hence no --no-undefined.
# ---------------------------------------------------------------------------
log "building OpenCV ${SRC_VER[opencv]}"
OCV_SRC="${SRC_DIR[opencv]}"
cmake -S "$OCV_SRC" -B "$BUILD_ROOT/opencv" -G Ninja \
    -DCMAKE_C_COMPILER="$CC_T" -DCMAKE_CXX_COMPILER="$CXX_T" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$TSAN" \
    -DCMAKE_CXX_FLAGS="$TSAN -DCV_GEMM_BASELINE_ONLY" \
    -DCMAKE_C_FLAGS_RELEASE="-O2" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="$SHARED_LD" \
    -DCMAKE_MODULE_LINKER_FLAGS="$SHARED_LD" \
    -DOPENCV_SKIP_LINK_NO_UNDEFINED=ON \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_RPATH="$PREFIX/lib" \
    -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_LIST=core,imgproc,imgcodecs \
    -DBUILD_SHARED_LIBS=ON \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_opencv_apps=OFF -DBUILD_DOCS=OFF \
    -DBUILD_JAVA=OFF -DBUILD_opencv_java=OFF -DBUILD_opencv_js=OFF \
    -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF -DBUILD_OBJC=OFF \
    -DINSTALL_C_EXAMPLES=OFF -DINSTALL_PYTHON_EXAMPLES=OFF -DINSTALL_TESTS=OFF \
    -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF -DBUILD_TIFF=OFF \
    -DBUILD_WEBP=OFF -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF \
    -DBUILD_PROTOBUF=OFF -DBUILD_ITT=OFF -DBUILD_IPP_IW=OFF -DBUILD_TBB=OFF \
    -DWITH_PNG=ON -DWITH_JPEG=ON \
    -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a" \
    -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" \
    -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" \
    -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENEXR=OFF -DWITH_JASPER=OFF \
    -DWITH_OPENJPEG=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF \
    -DWITH_IMGCODEC_PXM=ON -DWITH_IMGCODEC_HDR=ON \
    -DWITH_IMGCODEC_SUNRASTER=ON -DWITH_IMGCODEC_PFM=ON \
    -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_OPENCL_SVM=OFF \
    -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF \
    -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_CUDA=OFF \
    -DWITH_OPENVX=OFF -DWITH_CAROTENE=OFF -DWITH_HALIDE=OFF -DWITH_VULKAN=OFF \
    -DWITH_LAPACK=OFF -DWITH_EIGEN=ON -DEIGEN_INCLUDE_PATH=/usr/include/eigen3 \
    -DOPENCV_SKIP_EIGEN_FIND_PACKAGE_CONFIG=ON \
    -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF \
    -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_1394=OFF -DWITH_V4L=OFF \
    -DWITH_GPHOTO2=OFF -DWITH_OBSENSOR=OFF \
    -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF \
    -DWITH_TBB=OFF -DWITH_HPX=OFF -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=ON \
    -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
    -DENABLE_PRECOMPILED_HEADERS=OFF \
    -DBUILD_INFO_SKIP_TIMESTAMP=ON \
    -DOPENCV_GENERATE_PKGCONFIG=ON \
    -DOPENCV_DOWNLOAD_TRIES_LIST= \
    -DOPENCV_SKIP_PYTHON_LOADER=ON >&2
# As Debian's rules do: keep the build directory and the kernel release out
# of the build-information text compiled into the library.
sed -i -e "s,$BUILD_ROOT/opencv,<<BUILDDIR>>,g" -e "s,$OCV_SRC,<<SRCDIR>>,g" \
    -e "s,$(uname -sr),,g" "$BUILD_ROOT/opencv/modules/core/version_string.inc"
cmake --build "$BUILD_ROOT/opencv" -j"$JOBS" >&2
cmake --install "$BUILD_ROOT/opencv" >&2

OCV_CFG=$(find "$PREFIX" -name OpenCVConfig.cmake | sed -n 1p)
[ -n "$OCV_CFG" ] || die "OpenCV did not install OpenCVConfig.cmake"
# The build-information text as cv::getBuildInformation() returns it.
sed -e 's/^"//' -e 's/\\n"$//' -e 's/"$//' \
    "$BUILD_ROOT/opencv/modules/core/version_string.inc" \
    > "$PREFIX/opencv-build-information.txt"
grep -q 'Parallel framework: *pthreads' "$PREFIX/opencv-build-information.txt" ||
    die "OpenCV was not configured with the pthreads parallel framework"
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

log "OpenCV_DIR=$(dirname "$OCV_CFG")"
cache_leave quenlar-tsan-key.txt
