# CMake toolchain file: cross-compile for 64-bit Windows (x86_64-w64-mingw32)
# with Debian's MinGW-w64 GCC in its posix-threads flavour (winpthreads).
#
# Usage:
#   cmake -S . -B build-win \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<prefix printed by scripts/build-opencv-mingw.sh>
# or, instead of CMAKE_PREFIX_PATH,
#         -DOpenCV_DIR=<prefix>/lib/cmake/opencv4
#
# Libraries, headers and CMake packages are searched for only inside the
# MinGW sysroot and the prefixes named by the caller, never in the Linux
# system directories, so a Linux OpenCV/zlib/libpng can never be picked up.
# Programs (code generators, nasm, ...) are still taken from the build host.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)

# Compilers: the -posix variants use winpthreads for std::thread/std::mutex.
find_program(MINGW_GCC ${MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(MINGW_GXX ${MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(MINGW_WINDRES ${MINGW_TRIPLET}-windres REQUIRED)
set(CMAKE_C_COMPILER ${MINGW_GCC})
set(CMAKE_CXX_COMPILER ${MINGW_GXX})
set(CMAKE_RC_COMPILER ${MINGW_WINDRES})

# binutils of the target (ar/ranlib/objdump/strip...), so static archives get
# a COFF symbol index.
foreach(_tool AR RANLIB NM OBJCOPY OBJDUMP STRIP DLLTOOL)
  string(TOLOWER ${_tool} _tool_lc)
  find_program(MINGW_${_tool} ${MINGW_TRIPLET}-${_tool_lc})
  if(MINGW_${_tool})
    set(CMAKE_${_tool} ${MINGW_${_tool}} CACHE FILEPATH "" FORCE)
  endif()
endforeach()
# GCC's LTO-aware archive wrappers, when present.
find_program(MINGW_GCC_AR ${MINGW_TRIPLET}-gcc-ar-posix)
find_program(MINGW_GCC_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix)
if(MINGW_GCC_AR)
  set(CMAKE_C_COMPILER_AR ${MINGW_GCC_AR} CACHE FILEPATH "" FORCE)
  set(CMAKE_CXX_COMPILER_AR ${MINGW_GCC_AR} CACHE FILEPATH "" FORCE)
endif()
if(MINGW_GCC_RANLIB)
  set(CMAKE_C_COMPILER_RANLIB ${MINGW_GCC_RANLIB} CACHE FILEPATH "" FORCE)
  set(CMAKE_CXX_COMPILER_RANLIB ${MINGW_GCC_RANLIB} CACHE FILEPATH "" FORCE)
endif()

# GCC on Win64 does not realign the stack for 32/64-byte vector spills, so
# AVX/AVX2/AVX-512 code can fault on aligned moves to stack slots.  Letting the
# assembler emit unaligned moves instead removes the fault; it changes only
# the instruction encoding, never the arithmetic.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Search roots: the MinGW sysroot plus every prefix the caller names through
# CMAKE_PREFIX_PATH or <Pkg>_DIR (OpenCV_DIR, ZLIB_ROOT, ...).  Paths inside a
# root are used as they are; others are re-rooted under the roots.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
foreach(_p IN LISTS CMAKE_PREFIX_PATH)
  if(_p)
    list(APPEND CMAKE_FIND_ROOT_PATH "${_p}")
  endif()
endforeach()
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${_env_prefixes})
endif()
if(OpenCV_DIR)
  # <prefix>/lib/cmake/opencv4 -> <prefix>
  get_filename_component(_ocv_prefix "${OpenCV_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${OpenCV_DIR}" "${_ocv_prefix}")
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config, if a project uses it, must not report Linux packages either.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")
foreach(_p IN LISTS CMAKE_FIND_ROOT_PATH)
  if(EXISTS "${_p}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${_p}/lib/pkgconfig")
  endif()
endforeach()

# Wine runs the cross-built test executables (CTest, try_run).
find_program(MINGW_WINE64 NAMES wine64 wine)
if(MINGW_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE64})
endif()

# try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH OpenCV_DIR)
