#!/usr/bin/env bash
# Builds the jar's Linux natives, libQuenlar.so and libBrinvale.so, into BUILD
# (default build-natives): the project configured with QUENLAR_SELF_CONTAINED
# inside the Debian 11 root of scripts/lib/natives-root.sh, against the static
# OpenCV of scripts/build-opencv-natives.sh, then checked to need nothing but
# the C library (tests/check_self_contained.sh), with the static libdeflate of
# scripts/build-libdeflate.sh for the same architecture.  With --arch aarch64 they are
# cross-built there for 64-bit ARM Linux (cmake/linux-aarch64.cmake) against
# the aarch64 OpenCV, with --arch arm for 32-bit ARM Linux, ARMv7-A hard-float
# (cmake/linux-arm.cmake), against the arm OpenCV, with --arch riscv64 for
# 64-bit RISC-V Linux, rv64gc with the lp64d ABI (cmake/linux-riscv64.cmake),
# against the riscv64 OpenCV; with the flags of the
# architecture that OpenCV has too (NATIVES_CFLAGS, lib/natives-root.sh).
#
# Inside the root the checkout is /mnt/source, the build folder /mnt/build and
# OpenCV /mnt/opencv; those paths are mapped away in what is compiled
# (-ffile-prefix-map), so the libraries do not depend on where the checkout
# or the caches are.
#
# BUILD also gets third-party-compile-commands/, the compilations of OpenCV and
# its codecs as their build recorded them, and link-maps-host/: the linker maps with the paths the host
# sees (the root's files under the root's folder in the cache, OpenCV's under
# its prefix) and binaries.txt naming the libraries by their place in the jar,
# for the third-party notices.
#
# usage: scripts/build-natives.sh [--arch x86-64|aarch64|arm|riscv64] [BUILD]
#   BUILD defaults to build-natives (x86-64) or build-natives-ARCH.
# Environment: JOBS (default: nproc).
set -euo pipefail
SCRIPT_DIR="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")"
REPO_DIR="$(dirname "$SCRIPT_DIR")"
JOBS="${JOBS:-$(nproc)}"
arch=x86-64
if [ "${1:-}" = --arch ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--arch x86-64|aarch64|arm|riscv64] [BUILD]" >&2; exit 2; }
    arch=$2; shift 2
fi
default_build=build-natives
[ "$arch" = x86-64 ] || default_build=build-natives-$arch
build=${1:-$default_build}
mkdir -p "$build"
build=$(readlink -f "$build")
LOG_TAG="build-natives"
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$SCRIPT_DIR/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$SCRIPT_DIR/lib/natives-root.sh"

natives_arch "$arch" || die "cannot build the natives for '$arch'"
prefix=$(JOBS=$JOBS bash "$SCRIPT_DIR/build-opencv-natives.sh" --arch "$arch" | tail -n 1)
[ -f "$prefix/.complete" ] || exit 1  # its own line has named the failure
deflate=$(JOBS=$JOBS bash "$SCRIPT_DIR/build-libdeflate.sh" --natives "$arch" | tail -n 1)
[ -f "$deflate/.complete" ] || exit 1
natives_build_root || die "the $NATIVES_SUITE build root could not be made"

log "building the $arch libQuenlar.so and libBrinvale.so in the $NATIVES_SUITE root into $build"
flags="-ffile-prefix-map=/mnt/= $NATIVES_CFLAGS"
toolchain=()
[ -z "$NATIVES_TOOLCHAIN" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="/mnt/source/cmake/$NATIVES_TOOLCHAIN")
# The release's time, which the configuration otherwise reads from git (not in
# the root); the libraries themselves carry no time.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$REPO_DIR" log -1 --format=%ct 2>/dev/null || echo 0)}
# shellcheck disable=SC2016  # expanded inside the root
if ! in_debian_root "$NATIVES_ROOT" --bind-ro "$REPO_DIR" source --bind-ro "$prefix" opencv \
        --bind-ro "$deflate" libdeflate \
        --bind "$build" build --env JOBS="$JOBS" --env SOURCE_DATE_EPOCH="$epoch" -- bash -euc '
    cmake -S /mnt/source -B /mnt/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUENLAR_SELF_CONTAINED=ON -DOpenCV_DIR=/mnt/opencv/lib/cmake/opencv4 \
        -DQUENLAR_LIBDEFLATE_PREFIX=/mnt/libdeflate \
        -DCMAKE_C_FLAGS="$1" -DCMAKE_CXX_FLAGS="$1" "${@:2}"
    cmake --build /mnt/build -j "$JOBS"' build "$flags" "${toolchain[@]}" > "$build/build.log" 2>&1; then
    die "building the $arch natives in the $NATIVES_SUITE root failed: $(failure_detail "$build/build.log") (full log: $build/build.log)"
fi

# The compilations of the third-party code inside them, for the release tests
# (the project's own are in compile_commands.json).
rm -rf "$build/third-party-compile-commands"
cp -r "$prefix/compile-commands" "$build/third-party-compile-commands"
cp "$deflate/compile-commands/libdeflate.txt" "$build/third-party-compile-commands/"

# The linker maps as the host sees them.
host_maps=$build/link-maps-host
rm -rf "$host_maps"
mkdir -p "$host_maps"
while IFS=$'\t' read -r name map _; do
    [ -n "$name" ] || continue
    sed -E -e "s,/mnt/opencv/,$prefix/,g" -e "s,/mnt/libdeflate/,$deflate/,g" -e "s,/mnt/build/,$build/,g" \
        -e "s,(^|[[:space:](])/(usr|lib|lib64)/,\\1$NATIVES_ROOT/\\2/,g" \
        "$build/${map#/mnt/build/}" > "$host_maps/$name.map"
    printf 'linux-%s/%s\t%s\t%s\n' "$arch" "$name" "$host_maps/$name.map" "$build/$name" >> "$host_maps/binaries.txt"
done < "$build/link-maps/binaries.txt"

sh "$REPO_DIR/tests/check_self_contained.sh" "$build/libQuenlar.so" "$build/libBrinvale.so" >&2 ||
    die "the $arch natives in $build need more than the C library"
log "built: $build/libQuenlar.so $build/libBrinvale.so"
