# CMake toolchain file: cross-compile for 64-bit ARM Linux (aarch64-linux-gnu)
# with Debian's cross GCC (g++-aarch64-linux-gnu) and its glibc for arm64
# (libc6-dev-arm64-cross, installed under /usr/aarch64-linux-gnu).
#
# Usage, inside the Debian 11 root of scripts/lib/natives-root.sh:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake \
#         -DOpenCV_DIR=<prefix>/lib/cmake/opencv4
#
# Libraries, headers and CMake packages are searched for only in the arm64
# C library's folder and in the prefixes the caller names (CMAKE_PREFIX_PATH,
# OpenCV_DIR), never in the root's own x86-64 folders; programs (code
# generators) are the root's own.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)

find_program(CROSS_GCC ${CROSS_TRIPLET}-gcc REQUIRED)
find_program(CROSS_GXX ${CROSS_TRIPLET}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${CROSS_GCC})
set(CMAKE_CXX_COMPILER ${CROSS_GXX})
foreach(_tool AR RANLIB NM OBJCOPY OBJDUMP STRIP READELF)
  string(TOLOWER ${_tool} _tool_lc)
  find_program(CROSS_${_tool} ${CROSS_TRIPLET}-${_tool_lc})
  if(CROSS_${_tool})
    set(CMAKE_${_tool} ${CROSS_${_tool}} CACHE FILEPATH "" FORCE)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
foreach(_p IN LISTS CMAKE_PREFIX_PATH CMAKE_INSTALL_PREFIX)
  if(_p)
    list(APPEND CMAKE_FIND_ROOT_PATH "${_p}")
  endif()
endforeach()
if(OpenCV_DIR)
  get_filename_component(_ocv_prefix "${OpenCV_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${OpenCV_DIR}" "${_ocv_prefix}")
endif()
if(TBB_DIR)
  get_filename_component(_tbb_prefix "${TBB_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_tbb_prefix}")
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH OpenCV_DIR TBB_DIR)
