#!/usr/bin/env bash
# Builds a static OpenCV (core, imgproc, imgcodecs) for Windows x86-64 with
# MinGW-w64, together with static zlib, libpng and libjpeg-turbo, all from
# Debian's own source packages (with Debian's patches applied), and installs
# them into one prefix under a cache directory.
#
# Usage: scripts/build-opencv-mingw.sh [VAR]
#   Prints the install prefix as the last line of stdout; with VAR given the
#   line reads VAR=<prefix> instead (for `eval` or a Makefile include).
#   Everything else goes to stderr.
#
# The prefix contains:
#   lib/cmake/opencv4/OpenCVConfig.cmake   (pass as OpenCV_DIR, or the prefix
#                                           as CMAKE_PREFIX_PATH)
#   lib/libopencv_{core,imgproc,imgcodecs}460.a
#   lib/libz.a lib/libpng16.a lib/libjpeg.a and their headers in include/
#   opencv-build-information.txt           (cv::getBuildInformation() text)
#   quenlar-mingw-key.txt                  (the inputs the cache key hashes)
#
# Cache: ${QUENLAR_MINGW_CACHE:-/var/cache/quenlar-mingw}/<key>/, where <key>
# is the first 16 hex digits of the SHA-256 of quenlar-mingw-key.txt, which
# lists the source package versions used (opencv, zlib, libpng1.6,
# libjpeg-turbo), the MinGW g++ version string and package versions, the
# Eigen package version, and the SHA-256 of this script, of
# lib/debian-sources.sh and of the toolchain file.  A prefix counts as
# complete only once its .complete stamp exists; an incomplete one is wiped
# and rebuilt.  Build trees live in <cache>/build (removed after success);
# the Debian sources are shared with the other builds from Debian's sources
# (see lib/debian-sources.sh for where they live and how they are fetched).
#
# Environment: JOBS (default: nproc), QUENLAR_MINGW_CACHE, QUENLAR_DEBIAN_SOURCES,
# KEEP_BUILD=1 (keep the build trees after success, for inspection).

set -euo pipefail

OUT_VAR="${1:-}"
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
LOG_TAG=build-opencv-mingw
# shellcheck source=lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
cache_stdout_to_fd3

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
mingw-g++=$("$CXX_W" --version | sed -n 1p)
mingw-g++-dumpfullversion=$("$CXX_W" -dumpfullversion)
g++-mingw-w64-x86-64-posix=$(pkgver g++-mingw-w64-x86-64-posix)
mingw-w64-x86-64-dev=$(pkgver mingw-w64-x86-64-dev)
binutils-mingw-w64-x86-64=$(pkgver binutils-mingw-w64-x86-64)
libeigen3-dev=$(pkgver libeigen3-dev)
script-sha256=$(sha256sum "$SCRIPT_PATH" | cut -d' ' -f1)
debian-sources-sha256=$(debian_sources_sha256)
toolchain-sha256=$(sha256sum "$TOOLCHAIN" | cut -d' ' -f1)
EOF
)"

# Same optimisation level as Debian's builds of each package (dpkg-buildflags
# gives -O2; zlib's rules use -O3).  Debug info, stack protector and fortify
# options are left out: they do not change the generated arithmetic.
# The assembler flag turns aligned vector moves into unaligned ones (see the
# toolchain file).
WA_FLAG="-Wa,-muse-unaligned-vector-move"

# ---------------------------------------------------------------------------
# zlib (Debian: CFLAGS ... -O3 -Wall -D_REENTRANT -DUNALIGNED_OK, ./configure)
# ---------------------------------------------------------------------------
log "building zlib ${SRC_VER[zlib]}"
mkdir -p "$BUILD_ROOT/zlib"
(
    cd "$BUILD_ROOT/zlib"
    CHOST=$TRIPLET CC="$CC_W" AR="$TRIPLET-ar" RANLIB="$TRIPLET-ranlib" \
        CFLAGS="-O3 -Wall -D_REENTRANT -DUNALIGNED_OK $WA_FLAG" \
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
    "${SRC_DIR[libpng1.6]}/configure" --host=$TRIPLET --prefix="$PREFIX" \
        --disable-shared --enable-static \
        CC="$CC_W" CFLAGS="-O2 $WA_FLAG" \
        CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" >&2
    make -j"$JOBS" >&2
    make install >&2
)
[ -f "$PREFIX/lib/libpng16.a" ] || die "libpng did not install libpng16.a"

# ---------------------------------------------------------------------------
# libjpeg-turbo (Debian: CMake, WITH_SIMD=1, libjpeg 6.2 API, -O2)
# ---------------------------------------------------------------------------
log "building libjpeg-turbo ${SRC_VER[libjpeg-turbo]}"
CFLAGS="-O2 -Wall" cmake -S "${SRC_DIR[libjpeg-turbo]}" -B "$BUILD_ROOT/libjpeg-turbo" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=None \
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
# CPU_BASELINE / CPU_BASELINE_DISABLE are the values of Debian's debian/rules
# for amd64; Debian leaves CPU_DISPATCH at OpenCV's x86-64 default, spelled
# out here.  Optimisation -O2 as in Debian's CMAKE_CXX_FLAGS_RELEASE.
# Eigen is on as in Debian's build (cv::eigen goes through it).  LAPACK is
# off: Debian's build has it, but OpenCV hands only large matrices to it
# (LU/gemm from 100 rows, SVD from 25, QR from 30).  Having LAPACK also makes
# OpenCV run its own GEMM (used below those sizes) in the SSE2 baseline code
# only, instead of the FMA-contracted AVX2/AVX-512 variants, whose sums round
# differently; CV_GEMM_BASELINE_ONLY gives the same choice without LAPACK.
# The parallel framework is OpenCV's pthreads one on winpthreads; OpenCV's
# Windows branch never probes pthread.h, so HAVE_PTHREAD is given here.
# ---------------------------------------------------------------------------
log "building OpenCV ${SRC_VER[opencv]}"
OCV_SRC="${SRC_DIR[opencv]}"
CFLAGS="-O2" CXXFLAGS="-O2 -DCV_GEMM_BASELINE_ONLY" cmake -S "$OCV_SRC" -B "$BUILD_ROOT/opencv" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_LIST=core,imgproc,imgcodecs \
    -DBUILD_SHARED_LIBS=OFF \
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
    -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF -DWITH_OPENCL_D3D11_NV=OFF \
    -DWITH_DIRECTX=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_CUDA=OFF \
    -DWITH_OPENVX=OFF -DWITH_CAROTENE=OFF -DWITH_HALIDE=OFF -DWITH_VULKAN=OFF \
    -DWITH_LAPACK=OFF -DWITH_EIGEN=ON -DEIGEN_INCLUDE_PATH=/usr/include/eigen3 \
    -DOPENCV_SKIP_EIGEN_FIND_PACKAGE_CONFIG=ON \
    -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF \
    -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF \
    -DWITH_OBSENSOR=OFF -DWITH_1394=OFF -DWITH_V4L=OFF \
    -DWITH_WIN32UI=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF \
    -DWITH_TBB=OFF -DWITH_HPX=OFF -DWITH_OPENMP=OFF \
    -DWITH_PTHREADS_PF=ON -DHAVE_PTHREAD=1 \
    -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
    -DCPU_DISPATCH="SSE4_1;SSE4_2;AVX;FP16;AVX2;AVX512_SKX" \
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
for m in core imgproc imgcodecs; do
    ls "$PREFIX"/lib/libopencv_"$m"*.a >/dev/null 2>&1 || die "libopencv_$m missing"
done
if [ -f "$BUILD_ROOT/opencv/modules/core/version_string.inc" ]; then
    # The build-information text as cv::getBuildInformation() returns it.
    sed -e 's/^"//' -e 's/\\n"$//' -e 's/"$//' \
        "$BUILD_ROOT/opencv/modules/core/version_string.inc" \
        > "$PREFIX/opencv-build-information.txt"
fi
grep -q 'Parallel framework: *pthreads' "$PREFIX/opencv-build-information.txt" ||
    die "OpenCV was not configured with the pthreads parallel framework"

log "OpenCV_DIR=$(dirname "$OCV_CFG")"
cache_leave quenlar-mingw-key.txt
