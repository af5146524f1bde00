#!/usr/bin/env bash
# Builds a static, position-independent libdeflate (the PNG reader's inflate
# and CRC-32) from Debian 12's source package, with Debian's patches, for the
# shipped binaries that carry their own third-party code, and installs it into
# a cache entry of its own per target, apart from OpenCV's, so that neither
# build's change makes the other rebuild:
#   --natives ARCH   for the jar's Linux natives, inside the Debian 11 root of
#                    lib/natives-root.sh with its GCC 10 for ARCH (any
#                    architecture natives_arch knows; cross-compiled with the
#                    root's ${CROSS}gcc for all but x86-64)
#   --mingw          for the Windows DLLs, with MinGW-w64's GCC
# The compile flags are libdeflate's own Makefile's (-O2 and its warnings), -fPIC,
# the hardening flags of lib/hardening-flags.sh for the target and, for the
# natives, the architecture's NATIVES_CFLAGS (lib/natives-root.sh).
#
# Usage: scripts/build-libdeflate.sh --natives ARCH | --mingw
#   Prints the prefix as the last line of stdout; progress goes to stderr.
#
# The prefix contains include/libdeflate.h, lib/libdeflate.a,
# compile-commands/libdeflate.txt (its compilations, for the release tests)
# and quenlar-libdeflate-key.txt (the inputs the cache key hashes: the source
# version, the compiler's packages, the digests of this script and the pieces
# of lib/ it uses).
#
# Cache: ${QUENLAR_LIBDEFLATE_CACHE:-/var/cache/quenlar-libdeflate}/<key>/.
# Environment: JOBS (default: nproc), QUENLAR_LIBDEFLATE_CACHE, KEEP_BUILD=1.
set -euo pipefail

usage() { echo "usage: $0 --natives ARCH | --mingw" >&2; exit 2; }
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_LIBDEFLATE_CACHE:-/var/cache/quenlar-libdeflate}"
JOBS="${JOBS:-$(nproc)}"
LOG_TAG="build-libdeflate"

# make_libdeflate TREE CC AR CFLAGS: the static library of the source tree
# TREE copied into BUILD_ROOT, built by its Makefile, into PREFIX.
make_libdeflate() {
    local tree=$1 cc=$2 ar=$3 cflags=$4 build=$BUILD_ROOT/libdeflate library
    rm -rf "$build"
    cp -r "$tree" "$build"
    # The Makefile names the archive libdeflatestatic.lib for MinGW.
    library=libdeflate.a
    case $("$cc" -dumpmachine) in *-mingw*) library=libdeflatestatic.lib ;; esac
    make -C "$build" -j"$JOBS" "$library" CC="$(record_compiler libdeflate) $cc" AR="$ar" \
        CFLAGS="$cflags" >&2
    mkdir -p "$PREFIX/include" "$PREFIX/lib"
    cp "$build/libdeflate.h" "$PREFIX/include/"
    cp "$build/$library" "$PREFIX/lib/libdeflate.a"
}

# ---------------------------------------------------------------------------
# Inside the natives' root: the build itself, with the folders under /mnt.
# ---------------------------------------------------------------------------
if [ "${1:-}" = --inside ]; then
    ARCH=$2 PREFIX=/mnt/prefix BUILD_ROOT=/mnt/build
    # shellcheck source=scripts/lib/log.sh
    . "$SCRIPT_DIR/lib/log.sh"
    # shellcheck source=scripts/lib/hardening-flags.sh
    . "$SCRIPT_DIR/lib/hardening-flags.sh"
    # shellcheck source=scripts/lib/natives-root.sh
    . "$SCRIPT_DIR/lib/natives-root.sh"
    natives_arch "$ARCH"
    target=elf-x86_64
    [ "$ARCH" = x86-64 ] || target=elf-$ARCH
    log "building libdeflate for $ARCH"
    make_libdeflate /mnt/src "${CROSS}gcc" "${CROSS}ar" \
        "-fPIC -ffile-prefix-map=/mnt/= $(hardening_cflags "$target") $NATIVES_CFLAGS"
    exit 0
fi

target=""
case ${1:-} in
    --natives) [ $# -eq 2 ] || usage; target=natives ARCH=$2 ;;
    --mingw) [ $# -eq 1 ] || usage; target=mingw ;;
    *) usage ;;
esac

# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
# shellcheck source=scripts/lib/hardening-flags.sh
. "$SCRIPT_DIR/lib/hardening-flags.sh"

if [ "$target" = natives ]; then
    # shellcheck source=scripts/lib/debian-chroot.sh
    . "$SCRIPT_DIR/lib/debian-chroot.sh"
    # shellcheck source=scripts/lib/natives-root.sh
    . "$SCRIPT_DIR/lib/natives-root.sh"
    natives_arch "$ARCH" || die "cannot build libdeflate for '$ARCH'"
    natives_build_root || die "the $NATIVES_SUITE build root could not be made"
    fetch_sources libdeflate
    cache_enter "$(
        source_key_lines libdeflate
        printf 'target=natives-%s\n' "$ARCH"
        printf 'build-root=%s %s\n' "$NATIVES_SUITE" "$(basename "$(dirname "$NATIVES_ROOT")")"
        # The root's compilers, C libraries and binutils, of every architecture.
        dpkg-query --admindir="$NATIVES_ROOT/var/lib/dpkg" -W -f='${Status} ${Package}=${Version}\n' \
            'gcc-10*' 'cpp-10*' 'libc6-dev*' 'binutils*' make 2>/dev/null |
            sed -n 's/^install ok installed //p' | sort
        script_key_lines "$SCRIPT_PATH" debian-sources.sh apt-archive.sh hardening-flags.sh \
            debian-chroot.sh natives-root.sh
    )"
    LOG="$CACHE_ROOT/$KEY.log"
    if ! in_debian_root "$NATIVES_ROOT" --bind-ro "${SRC_DIR[libdeflate]}" src \
            --bind-ro "$SCRIPT_DIR" scripts --bind "$PREFIX" prefix --bind "$BUILD_ROOT" build \
            --env JOBS="$JOBS" -- bash /mnt/scripts/build-libdeflate.sh --inside "$ARCH" > "$LOG" 2>&1; then
        die "building libdeflate for $ARCH in the $NATIVES_SUITE root failed: $(failure_detail "$LOG") (full log: $LOG)"
    fi
else
    cc=x86_64-w64-mingw32-gcc-posix
    command -v "$cc" >/dev/null 2>&1 || bash "$SCRIPT_DIR/install-windows-deps.sh"
    fetch_sources libdeflate
    cache_enter "$(
        source_key_lines libdeflate
        printf 'target=mingw\n'
        printf 'mingw-gcc=%s\n' "$("$cc" --version | sed -n 1p)"
        for package in gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 make; do
            printf '%s=%s\n' "$package" "$(pkgver "$package")"
        done
        script_key_lines "$SCRIPT_PATH" debian-sources.sh apt-archive.sh hardening-flags.sh
    )"
    log "building libdeflate for Windows x86-64"
    # As the other MinGW pieces: aligned vector moves made unaligned (see
    # cmake/mingw-w64-x86_64.cmake) and the cache's folders mapped away.
    make_libdeflate "${SRC_DIR[libdeflate]}" "$cc" x86_64-w64-mingw32-ar \
        "-Wa,-muse-unaligned-vector-move -ffile-prefix-map=$BUILD_ROOT/= $(hardening_cflags pe-x86_64)"
fi
[ -f "$PREFIX/lib/libdeflate.a" ] || die "libdeflate did not install libdeflate.a"
cache_leave quenlar-libdeflate-key.txt
