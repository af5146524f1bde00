# CMake toolchain file: the consumer built in Microsoft's manner without
# Microsoft's tools. clang-cl compiles for x86_64-pc-windows-msvc and lld-link
# links; msvcrt.dll, which Windows and Wine provide, is the C library, declared
# by MinGW-w64's headers and linked through MinGW-w64's import library of it;
# msvcrt_start.c stands in for the start-up code of Microsoft's C runtime.
# find_package(Quenlar) then sees a consumer of Microsoft's toolchain and links
# the import libraries Quenlar.lib and Brinvale.lib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)
# Without Microsoft's libraries no test program links: CMake's check is skipped.
set(CMAKE_C_COMPILER_WORKS ON)
set(mingw /usr/x86_64-w64-mingw32)
# /GS- : no stack cookies, which Microsoft's C runtime would check.
set(CMAKE_C_FLAGS_INIT "-imsvc ${mingw}/include -D__USE_MINGW_ANSI_STDIO=0 /GS-")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/entry:consumer_start /nodefaultlib")
set(CMAKE_C_STANDARD_LIBRARIES "${mingw}/lib/libmsvcrt.a" CACHE STRING "msvcrt.dll" FORCE)
set(CONSUMER_MSVCRT_START ON)
# Packages are found below CMAKE_PREFIX_PATH only.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY OFF)
