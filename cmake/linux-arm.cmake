# CMake toolchain file: cross-compile for 32-bit ARM Linux, ARMv7-A with
# hard-float calls (arm-linux-gnueabihf), with Debian's cross GCC
# (g++-arm-linux-gnueabihf) and its glibc for armhf (libc6-dev-armhf-cross,
# installed under /usr/arm-linux-gnueabihf); the rest is linux-cross.cmake.
#
# The instruction set is that compiler's default, Debian armhf's baseline:
# ARMv7-A in Thumb-2 with VFPv3-D16 and no NEON (-march=armv7-a+fp
# -mfpu=vfpv3-d16 -mfloat-abi=hard), which every ARMv7 hard-float system
# runs; docs/release.md says why NEON stays off.
#
# Usage, inside the Debian 11 root of scripts/lib/natives-root.sh:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm.cmake \
#         -DOpenCV_DIR=<prefix>/lib/cmake/opencv4

set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
