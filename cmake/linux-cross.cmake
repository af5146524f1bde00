# The part of the cross toolchain files (linux-ARCH.cmake) that is the same
# for every architecture: Debian's cross GCC named by CROSS_TRIPLET (which the
# including file sets, with CMAKE_SYSTEM_PROCESSOR) and its binutils, with the
# C library of that architecture installed under /usr/CROSS_TRIPLET.
#
# Libraries, headers and CMake packages are searched for only in that C
# library's folder and in the prefixes the caller names (CMAKE_PREFIX_PATH,
# OpenCV_DIR), never in the root's own x86-64 folders; programs (code
# generators) are the root's own.

set(CMAKE_SYSTEM_NAME Linux)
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
