# shellcheck shell=bash
# The hardening flags of the third-party code built into the shipped binaries
# (OpenCV, oneTBB, libpng, libjpeg-turbo, zlib), per target. The project's own
# code takes its flags from cmake/hardening.cmake; docs/release.md says what
# each flag does. The pieces are static archives, so only compile flags matter
# here: the final link (full RELRO, no executable stack, libssp on Windows) is
# the project's.
#
#   hardening_cflags TARGET    the compile flags, for C and C++ alike
#   record_compiler PIECE      prints the path of a compiler launcher (made in
#                              BUILD_ROOT) that appends each compilation, one
#                              line of folder, tab and command, to
#                              PREFIX/compile-commands/PIECE.txt and runs it;
#                              the release tests read these
#
# TARGET is one of
#   elf-x86_64    Linux x86-64 (GCC 10 and glibc 2.31 of the natives' root)
#   elf-aarch64   Linux arm64 (the same, with branch protection)
#   elf-arm       Linux 32-bit ARM (the same, with neither: ARMv7-A has no
#                 branch protection and no control-flow enforcement)
#   elf-riscv64   Linux riscv64 (the same, with neither: GCC 10 has no RISC-V
#                 control-flow protection, and probes only dynamic allocations
#                 for stack clash there)
#   pe-x86_64     Windows x86-64 (MinGW-w64 GCC)
#
# _FORTIFY_SOURCE is 2: level 3 needs GCC 12 and glibc 2.34, and the Linux
# natives are built with GCC 10 on glibc 2.31. On Windows it is left out: the
# stack protector is what MinGW's libssp brings. Windows probes every stack
# page of a large frame anyway (___chkstk_ms), which is what stack-clash
# protection adds on Linux. _GLIBCXX_ASSERTIONS is left out of third-party
# code: OpenCV's own checks throw an exception that the exports turn into an
# error record, whereas a failed libstdc++ assertion aborts the host process.

hardening_cflags() {
    local common="-fstack-protector-strong"
    local elf="$common -D_FORTIFY_SOURCE=2 -fstack-clash-protection"
    case $1 in
        elf-x86_64) echo "$elf -fcf-protection=full" ;;
        elf-aarch64) echo "$elf -mbranch-protection=standard" ;;
        elf-arm) echo "$elf" ;;
        elf-riscv64) echo "$elf" ;;
        pe-x86_64) echo "$common" ;;
        *) echo "hardening_cflags: unknown target '$1'" >&2; return 1 ;;
    esac
}

# Only compilations (-c) are recorded; links and preprocessor runs pass
# through. PREFIX and BUILD_ROOT are the cache entry's (cache_enter).
record_compiler() {
    local file=$PREFIX/compile-commands/$1.txt launcher=$BUILD_ROOT/record-$1
    mkdir -p "$PREFIX/compile-commands" "$BUILD_ROOT"
    : > "$file"
    cat > "$launcher" <<LAUNCHER
#!/bin/sh
for argument; do
    if [ "\$argument" = -c ]; then
        printf '%s\t%s\n' "\$PWD" "\$*" >> '$file'
        break
    fi
done
exec "\$@"
LAUNCHER
    chmod +x "$launcher"
    echo "$launcher"
}
