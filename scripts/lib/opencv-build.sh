# shellcheck shell=bash
# How the project builds zlib, libpng, libjpeg-turbo and OpenCV (core,
# imgproc, imgcodecs) from Debian's source packages into one prefix; shared by
# build-opencv-mingw.sh, build-opencv-tsan.sh and build-opencv-natives.sh,
# which add their compiler, flags and platform options.  Source it after
# lib/log.sh; its functions run once cache_enter (lib/cache.sh) has set PREFIX
# and BUILD_ROOT and fetch_sources (lib/debian-sources.sh) has set SRC_DIR and
# SRC_VER for opencv, zlib, libpng1.6 and libjpeg-turbo.  JOBS is
# the number of parallel compile jobs; EIGEN_INCLUDE_PATH the folder of Eigen's
# headers (default /usr/include/eigen3); OPENCV_PARALLEL the parallel framework,
# pthreads (OpenCV's own pool, the default) or tbb (a oneTBB installed into
# PREFIX before, as in Debian's build).
#
#   build_zlib EXTRA_CFLAGS [VAR=VALUE...]           environment of configure
#   build_libpng EXTRA_CFLAGS EXTRA_LDFLAGS [ARG...]  arguments of configure
#   build_libjpeg_turbo CFLAGS [CMAKE_ARG...]
#   build_opencv CFLAGS CXXFLAGS [CMAKE_ARG...]       also writes
#                                   PREFIX/opencv-build-information.txt
#
# Every compilation is recorded in PREFIX/compile-commands/PIECE.txt (see
# record_compiler in lib/hardening-flags.sh), so that the release tests can
# read which flags each piece was built with.  A compiler given as CC=... among
# the arguments of build_zlib and build_libpng is kept, behind the recorder.
#
# Debian's optimisation level for each package: dpkg-buildflags gives -O2,
# zlib's rules use -O3.  Debug info is left out; the callers add the hardening
# flags (lib/hardening-flags.sh), which do not change the generated arithmetic.

# shellcheck source=scripts/lib/hardening-flags.sh
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/hardening-flags.sh"

# recorded_cc PIECE [VAR=VALUE...]: CC=<recorder> <the CC among the arguments, or gcc>.
recorded_cc() {
    local piece=$1 cc=gcc argument
    shift
    for argument; do
        case $argument in CC=*) cc=${argument#CC=} ;; esac
    done
    echo "CC=$(record_compiler "$piece") $cc"
}

build_zlib() {  # Debian: CFLAGS ... -O3 -Wall -D_REENTRANT -DUNALIGNED_OK, ./configure
    local extra=$1; shift
    log "building zlib ${SRC_VER[zlib]}"
    mkdir -p "$BUILD_ROOT/zlib"
    (
        cd "$BUILD_ROOT/zlib" || exit
        env "$@" "$(recorded_cc zlib "$@")" CFLAGS="-O3 -Wall -D_REENTRANT -DUNALIGNED_OK $extra" \
            "${SRC_DIR[zlib]}/configure" --static --prefix="$PREFIX" >&2
        make -j"$JOBS" libz.a >&2
        make install >&2
    )
    [ -f "$PREFIX/lib/libz.a" ] || die "zlib did not install libz.a"
}

build_libpng() {  # Debian: autotools configure, default hardware optimisations
    local cflags=$1 ldflags=$2; shift 2
    log "building libpng ${SRC_VER[libpng1.6]}"
    mkdir -p "$BUILD_ROOT/libpng"
    (
        cd "$BUILD_ROOT/libpng" || exit
        "${SRC_DIR[libpng1.6]}/configure" "$@" "$(recorded_cc libpng "$@")" --prefix="$PREFIX" \
            --disable-shared --enable-static \
            CFLAGS="-O2 $cflags" CPPFLAGS="-I$PREFIX/include" \
            LDFLAGS="-L$PREFIX/lib${ldflags:+ $ldflags}" >&2
        make -j"$JOBS" >&2
        make install >&2
    )
    [ -f "$PREFIX/lib/libpng16.a" ] || die "libpng did not install libpng16.a"
}

build_libjpeg_turbo() {  # Debian: CMake, WITH_SIMD=1, libjpeg 6.2 API, -O2
    local cflags=$1; shift
    log "building libjpeg-turbo ${SRC_VER[libjpeg-turbo]}"
    CFLAGS="$cflags" cmake -S "${SRC_DIR[libjpeg-turbo]}" -B "$BUILD_ROOT/libjpeg-turbo" -G Ninja \
        "$@" -DCMAKE_C_COMPILER_LAUNCHER="$(record_compiler libjpeg-turbo)" \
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
}

# OpenCV's three modules with the codec libraries above and nothing else: no
# tests, apps, bindings, bundled third-party code, video, GUI or accelerator
# back ends.  CPU_BASELINE / CPU_BASELINE_DISABLE are the values of Debian's
# debian/rules for amd64; Debian leaves CPU_DISPATCH at OpenCV's x86-64
# default, spelled out here, unless the caller gives -DCPU_DISPATCH=... among
# its arguments.  -O2 as in Debian's CMAKE_CXX_FLAGS_RELEASE.
# Eigen is on as in Debian's build (cv::eigen goes through it).
#
# Precompiled headers are on: each module's precomp.hpp is parsed once instead
# of in every source file, which takes a third off the build.  GCC uses such a
# header only where it was compiled with the file's own flags and macros, and
# parses the text otherwise, so the generated code is the same with them or
# without; only the name __FILE__ gives inside precomp.hpp (its copy in the
# build folder) and the build-information text change.  OpenCV turns them off
# when cross-compiling; a hook that OpenCV runs after reading its options turns
# them on again.  For clang OpenCV has none of its own: a second hook, run once
# the modules are defined, gives each module CMake's precompiled precomp.hpp,
# which clang, like GCC with OpenCV's, puts before every source of the module,
# and which it refuses (an error, not another build) where a source's macros
# differ.  Eigen's folder is also in the flags, because OpenCV 4.6 leaves it
# out of GCC's precompiled headers' own compilations.
build_opencv() {
    local cflags=$1 cxxflags=$2 src=${SRC_DIR[opencv]} build=$BUILD_ROOT/opencv cfg parallel launcher
    local eigen=${EIGEN_INCLUDE_PATH:-/usr/include/eigen3} hooks=$BUILD_ROOT/opencv-hooks
    local dispatch="SSE4_1;SSE4_2;AVX;FP16;AVX2;AVX512_SKX" argument
    shift 2
    for argument; do
        case $argument in -DCPU_DISPATCH=*) dispatch=${argument#-DCPU_DISPATCH=} ;; esac
    done
    case ${OPENCV_PARALLEL:-pthreads} in
        pthreads) parallel=(-DWITH_TBB=OFF -DWITH_PTHREADS_PF=ON) ;;
        tbb) parallel=(-DWITH_TBB=ON -DWITH_PTHREADS_PF=OFF -DTBB_DIR="$PREFIX/lib/cmake/TBB") ;;
        *) die "OPENCV_PARALLEL must be pthreads or tbb, not $OPENCV_PARALLEL" ;;
    esac
    log "building OpenCV ${SRC_VER[opencv]}"
    launcher=$(record_compiler opencv)
    mkdir -p "$hooks"
    echo 'set(ENABLE_PRECOMPILED_HEADERS ON CACHE BOOL "" FORCE)' > "$hooks/POST_OPTIONS.cmake"
    cat > "$hooks/PRE_FINALIZE.cmake" <<'CLANG'
if(CV_CLANG)
  foreach(module core imgproc imgcodecs)
    target_precompile_headers(opencv_${module} PRIVATE "${OpenCV_SOURCE_DIR}/modules/${module}/src/precomp.hpp")
  endforeach()
endif()
CLANG
    CFLAGS="$cflags" CXXFLAGS="$cxxflags -isystem $eigen" cmake -S "$src" -B "$build" -G Ninja \
        "$@" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DBUILD_LIST=core,imgproc,imgcodecs \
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
        -DWITH_LAPACK=OFF -DWITH_EIGEN=ON -DEIGEN_INCLUDE_PATH="$eigen" \
        -DOPENCV_SKIP_EIGEN_FIND_PACKAGE_CONFIG=ON \
        -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF \
        -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF \
        -DWITH_OBSENSOR=OFF -DWITH_1394=OFF -DWITH_V4L=OFF \
        -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF \
        -DWITH_HPX=OFF -DWITH_OPENMP=OFF "${parallel[@]}" \
        -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
        -DCPU_DISPATCH="$dispatch" \
        -DOPENCV_CMAKE_HOOKS_DIR="$hooks" \
        -DBUILD_INFO_SKIP_TIMESTAMP=ON \
        -DOPENCV_GENERATE_PKGCONFIG=ON \
        -DOPENCV_DOWNLOAD_TRIES_LIST= \
        -DOPENCV_SKIP_PYTHON_LOADER=ON >&2
    # As Debian's rules do: keep the build directory and the kernel release out
    # of the build-information text compiled into the library.  The install
    # prefix and the cache folder stay out of it too, and out of the install
    # prefix that the data-file lookup is compiled with: the libraries built
    # on them then hold no path of the machine that built them.
    local paths=(-e "s,$build,<<BUILDDIR>>,g" -e "s,$src,<<SRCDIR>>,g" -e "s,$PREFIX,<<PREFIX>>,g")
    [ -z "${CACHE_ROOT:-}" ] || paths+=(-e "s,$CACHE_ROOT,<<CACHE>>,g")
    sed -i "${paths[@]}" -e "s,$(uname -sr),,g" "$build/modules/core/version_string.inc"
    sed -i "${paths[@]}" "$build/opencv_data_config.hpp"
    cmake --build "$build" -j"$JOBS" >&2
    cmake --install "$build" >&2

    cfg=$(find "$PREFIX" -name OpenCVConfig.cmake | sed -n 1p)
    [ -n "$cfg" ] || die "OpenCV did not install OpenCVConfig.cmake"
    log "OpenCV_DIR=$(dirname "$cfg")"
    # The build-information text as cv::getBuildInformation() returns it.
    sed -e 's/^"//' -e 's/\\n"$//' -e 's/"$//' "$build/modules/core/version_string.inc" \
        > "$PREFIX/opencv-build-information.txt"
    grep -qi "Parallel framework: *${OPENCV_PARALLEL:-pthreads}" "$PREFIX/opencv-build-information.txt" ||
        die "OpenCV was not configured with the ${OPENCV_PARALLEL:-pthreads} parallel framework"
}
