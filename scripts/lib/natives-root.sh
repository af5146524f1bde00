# shellcheck shell=bash
# The Debian root the jar's Linux natives are built in: Debian 11 (bullseye),
# whose GCC 10 and glibc 2.31 give libraries that load on glibc 2.31 and later,
# with only the tools the builds run.  Both build-opencv-natives.sh (OpenCV and
# its codecs) and build-natives.sh (the libraries) build in it, so that
# everything linked into the natives comes from one compiler.  The same root
# cross-builds the other architectures' natives with Debian 11's cross GCC 10
# and its glibc 2.31 for each (the cross packages below: arm64, armhf and
# riscv64): one root for all architectures, one compiler version and one C
# library version for all.  Source it from bash.
#
#   natives_build_root    sets NATIVES_ROOT to the root (made and cached by
#                         debian-root.sh); on failure returns 1 after
#                         debian-root.sh's one line naming the failed step

NATIVES_SUITE=bullseye
NATIVES_ROOT_PACKAGES=(cmake g++ make nasm ninja-build
    g++-aarch64-linux-gnu libc6-dev-arm64-cross
    g++-arm-linux-gnueabihf libc6-dev-armhf-cross
    g++-riscv64-linux-gnu libc6-dev-riscv64-cross)
# The architectures the natives are built for, by the names of their folders
# in the jar (JNA's resource prefix linux-<arch>).
NATIVES_ARCHES=(x86-64 aarch64 arm riscv64)
NATIVES_ROOT_LIB="$(readlink -f "${BASH_SOURCE[0]}")"

natives_build_root() {
    local entry
    entry=$(bash "$(dirname "$(dirname "$NATIVES_ROOT_LIB")")/debian-root.sh" \
        "$NATIVES_SUITE" "${NATIVES_ROOT_PACKAGES[@]}" | tail -n 1) || return 1
    NATIVES_ROOT=$entry/root
    [ -x "$NATIVES_ROOT/usr/bin/g++" ] || { echo "no g++ in the $NATIVES_SUITE root $NATIVES_ROOT" >&2; return 1; }
}

# root_pkgver ROOT PKG: the version of a package installed in ROOT, or "none".
root_pkgver() {
    dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${Version}' "$2" 2>/dev/null || echo none
}

#   natives_arch ARCH     checks ARCH (one of NATIVES_ARCHES) and sets CROSS to
#                         the prefix of its tools in the root ("" for x86-64,
#                         aarch64-linux-gnu- for aarch64), NATIVES_TOOLCHAIN
#                         to its CMake toolchain file under cmake/ ("" for
#                         x86-64), NATIVES_DEBIAN_ARCH to Debian's name of
#                         the architecture (amd64, arm64, armhf, riscv64) and
#                         NATIVES_CFLAGS to the flags every compilation of
#                         its natives takes, third-party code and the
#                         project's alike:
#                           -ffp-contract=off  where the processor has a fused
#                              multiply-add, GCC fuses a*b+c into one rounding
#                              by default; x86-64's baseline has none
#                           -D_FILE_OFFSET_BITS=64  on 32-bit ARM, the file
#                              calls with 64-bit sizes, offsets and inode
#                              numbers, as 64-bit systems have them: without,
#                              stat fails on a file whose inode number does
#                              not fit 32 bits, open on one above 2 GiB
natives_arch() {
    case $1 in
        x86-64) CROSS="" NATIVES_TOOLCHAIN="" NATIVES_DEBIAN_ARCH=amd64 NATIVES_CFLAGS="" ;;
        aarch64) CROSS=aarch64-linux-gnu- NATIVES_TOOLCHAIN=linux-aarch64.cmake NATIVES_DEBIAN_ARCH=arm64 NATIVES_CFLAGS="-ffp-contract=off" ;;
        arm) CROSS=arm-linux-gnueabihf- NATIVES_TOOLCHAIN=linux-arm.cmake NATIVES_DEBIAN_ARCH=armhf NATIVES_CFLAGS="-ffp-contract=off -D_FILE_OFFSET_BITS=64" ;;
        riscv64) CROSS=riscv64-linux-gnu- NATIVES_TOOLCHAIN=linux-riscv64.cmake NATIVES_DEBIAN_ARCH=riscv64 NATIVES_CFLAGS="-ffp-contract=off" ;;
        *) echo "unknown architecture '$1' (known: ${NATIVES_ARCHES[*]})" >&2; return 1 ;;
    esac
}
