# CMake toolchain file: cross-compile for 64-bit ARM Linux (aarch64-linux-gnu)
# with Debian's cross GCC (g++-aarch64-linux-gnu) and its glibc for arm64
# (libc6-dev-arm64-cross, installed under /usr/aarch64-linux-gnu); the rest is
# linux-cross.cmake.
#
# Usage, inside the Debian 11 root of scripts/lib/natives-root.sh:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake \
#         -DOpenCV_DIR=<prefix>/lib/cmake/opencv4

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
