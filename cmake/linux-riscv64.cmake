# CMake toolchain file: cross-compile for 64-bit RISC-V Linux
# (riscv64-linux-gnu) with Debian's cross GCC (g++-riscv64-linux-gnu), whose
# default target is rv64gc with the lp64d ABI (doubles in float registers),
# and its glibc for riscv64 (libc6-dev-riscv64-cross, installed under
# /usr/riscv64-linux-gnu).
#
# Usage, inside the Debian 11 root of scripts/lib/natives-root.sh:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/linux-riscv64.cmake \
#         -DOpenCV_DIR=<prefix>/lib/cmake/opencv4

set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CROSS_TRIPLET riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
