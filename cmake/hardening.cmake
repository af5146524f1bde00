# The hardening flags of the project's own code, for every build of it: the
# Linux build (the Debian package), the jar's natives and the Windows build.
# The third-party code inside the shipped binaries takes its flags from
# scripts/lib/hardening-flags.sh; docs/release.md says what each flag does.
#
# Compiled: the stack protector, stack-clash protection, cf-protection
# (x86-64) or branch protection (arm64; 32-bit ARM has neither, nor has GCC
# 10 for RISC-V, whose stack-clash protection probes dynamic allocations
# only), libstdc++'s assertions, and fortified C library calls, at level 3 where the compiler and
# the C library have it (GCC 12 and glibc 2.34), level 2 otherwise; not under
# the sanitizers, whose interceptors the fortified calls bypass, and not in an
# unoptimised build, where glibc ignores it. On Windows only the stack protector: Windows probes
# every page of a large stack frame on its own, and MinGW has neither the
# C library's fortified calls nor CET or branch protection.
#
# Linked: on Linux full RELRO (relro, now), no executable stack and PIE for the
# programs (position-independent code is on for every target); not
# -z nodlopen, since JNA loads the libraries with dlopen. On Windows libssp,
# which the stack protector calls into, linked statically; dynamic base,
# high-entropy addresses and NX are binutils' defaults.
include_guard(GLOBAL)
include(CheckCSourceCompiles)
include(CheckPIESupported)

set(_hardening_compile -fstack-protector-strong)
set(_hardening_link -fstack-protector-strong)
if(NOT WIN32)
  list(APPEND _hardening_compile -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND _hardening_compile -fcf-protection=full)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND _hardening_compile -mbranch-protection=standard)
  endif()
  list(APPEND _hardening_link LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
endif()
add_compile_options(${_hardening_compile} $<$<COMPILE_LANGUAGE:CXX>:-D_GLIBCXX_ASSERTIONS>)
add_link_options(${_hardening_link})

if(NOT WIN32 AND NOT QUENLAR_SANITIZE AND NOT QUENLAR_SANITIZE_THREAD)
  check_c_source_compiles([[
#include <features.h>
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error glibc before 2.34
#endif
#if !defined(__clang__) && __GNUC__ < 12
#error GCC before 12
#endif
int main(void) { return 0; }]] QUENLAR_FORTIFY_LEVEL_3)
  if(QUENLAR_FORTIFY_LEVEL_3)
    set(QUENLAR_FORTIFY_LEVEL 3)
  else()
    set(QUENLAR_FORTIFY_LEVEL 2)
  endif()
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=${QUENLAR_FORTIFY_LEVEL}>)
endif()

if(WIN32)
  # The stack protector's functions from libssp.a, in every DLL and program: at
  # the end of the link line, ahead of the -lssp that GCC adds, which would
  # otherwise take them from libssp-0.dll (the file named, so that the rest of
  # the link keeps its own choice of static and dynamic libraries).
  foreach(lang C CXX)
    string(APPEND CMAKE_${lang}_STANDARD_LIBRARIES " -l:libssp.a")
  endforeach()
else()
  check_pie_supported(LANGUAGES C CXX)
endif()
