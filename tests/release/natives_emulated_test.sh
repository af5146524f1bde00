#!/usr/bin/env bash
# The jar's natives of another architecture, ARCH (aarch64: 64-bit ARM; arm:
# 32-bit ARM, ARMv7 hard-float; riscv64: 64-bit RISC-V), give the x86-64
# natives' bytes: in a bare Debian 11 root of that architecture
# (scripts/debian-root.sh --arch arm64, the one the Java host test under
# emulation uses too, or --arch armhf, bare minbase; Debian 11 has no riscv64
# port, so for riscv64 the Java host test's Debian 13 root), run by
# qemu-ARCH-static started directly (no binfmt_misc entry is needed, used or
# left behind):
#   - natives_driver.c makes every call of the accuracy tables (their inputs
#     as the accuracy test leaves them with QUENLAR_CALLS_OUT), two at a time,
#     on the jar's linux-ARCH/libQuenlar.so, and the same program built for
#     x86-64 makes them on linux-x86-64/libQuenlar.so here: every record,
#     written file and failure-log line must be the same, byte for byte;
#   - natives_loader.c calls every export of both ARCH libraries on the
#     photographs it draws and on damaged ones (damaged_photographs.sh),
#     against the x86-64 pair, and stderr stays empty; for riscv64 on the
#     oldest glibc the natives are for, 2.31: the riscv64 C library of the
#     natives' build root (its cross packages), which qemu takes for the
#     program's own (QEMU_LD_PREFIX).
# The x86-64 natives' own outputs must not depend on the processor either: the
# driver's run with OpenCV's dispatch to the AVX-512, AVX2, FMA3 and AVX code
# cut off (OPENCV_CPU_DISABLE, by the names OpenCV 4.6 reads) gives the same.
# Both programs are built in the natives' build root, by its GCC and by its
# cross GCC for ARCH.
#
# usage: natives_emulated_test.sh DIST VERSION SOURCE_DIR BUILD ARCH
set -euo pipefail
dist=$1 version=$2 source_dir=$3 build=$4 arch=$5
. "$(dirname "$0")/checks.sh" "natives-emulated-$arch"
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$source_dir/scripts/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$source_dir/scripts/lib/natives-root.sh"

natives_arch "$arch" && [ "$arch" != x86-64 ] || { fail "no natives of another architecture named '$arch'"; finish; }
debian=$NATIVES_DEBIAN_ARCH
# The arm64 and riscv64 roots are the Java host tests'; the driver needs only
# the C library.
suite=$NATIVES_SUITE root_packages=() loader_env=()
case $arch in
  aarch64) root_packages=(openjdk-17-jre-headless libjna-java) ;;
  riscv64) suite=trixie root_packages=(openjdk-21-jre-headless libjna-java)
    loader_env=(--env "QEMU_LD_PREFIX=/usr/${CROSS%-}") ;;
esac
qemu=$(command -v "qemu-$arch-static" || true)
[ -n "$qemu" ] || { fail "qemu-$arch-static is missing (Debian package qemu-user-static): the $debian natives cannot run here"; finish; }
natives_build_root || { fail "the build root could not be made"; finish; }
root=$(bash "$source_dir/scripts/debian-root.sh" --arch "$debian" "$suite" \
  "${root_packages[@]}" | tail -n 1)/root
[ -x "$root/bin/sh" ] || { fail "the $debian $suite root could not be made"; finish; }
loader_root=$root
[ "${#loader_env[@]}" -eq 0 ] || loader_root=$NATIVES_ROOT

mkdir -p "$work/given/include/brinvale" "$work/work/cases"
cp "$source_dir/include/quenlar.h" "$work/given/include/"
cp "$source_dir/include/brinvale/library.h" "$work/given/include/brinvale/"
cp "$(dirname "$0")/natives_driver.c" "$(dirname "$0")/natives_loader.c" "$work/given/"
for built in x86-64 "$arch"; do
  natives_arch "$built"
  for program in natives_driver natives_loader; do
    in_debian_root "$NATIVES_ROOT" --bind "$work/given" given -- \
      "${CROSS}gcc" -std=c11 -O2 -Wall -Wextra -Werror -D_FILE_OFFSET_BITS=64 -I /mnt/given/include \
        -o "/mnt/given/$program-$built" "/mnt/given/$program.c" -ldl ||
      { fail "$program.c does not build for $built in the $NATIVES_SUITE root"; finish; }
  done
done
unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' "linux-$arch/*" -d "$work/jar"

# The accuracy tables' calls, as the tests make them.
QUENLAR_CALLS_OUT=$work/work/cases "$build/tests/accuracy_test" --gtest_filter='Accuracy/*' \
  > "$work/accuracy.log" 2>&1 || { tail -n 20 "$work/accuracy.log"; fail "the accuracy tables fail on the build"; finish; }
cases=$(find "$work/work/cases" -name call.tsv | wc -l)
[ "$cases" -gt 0 ] || { fail "the accuracy test left no call in QUENLAR_CALLS_OUT"; finish; }

(cd "$work/work" && "$work/given/natives_driver-x86-64" "$work/jar/linux-x86-64/libQuenlar.so" cases x86-64 2) ||
  fail "the driver on the x86-64 natives"
(cd "$work/work" && OPENCV_CPU_DISABLE=AVX512-SKX,AVX512-COMMON,AVX512F,AVX2,FMA3,AVX \
  "$work/given/natives_driver-x86-64" "$work/jar/linux-x86-64/libQuenlar.so" cases x86-64-sse 2 \
    2> "$work/without-avx.log") ||
  fail "the driver on the x86-64 natives without the AVX families"
diff -r "$work/work/x86-64" "$work/work/x86-64-sse" ||
  fail "the x86-64 natives give other bytes without OpenCV's AVX-512, AVX2, FMA3 and AVX code"
mkdir -p "$work/loader-x86-64" "$work/work/loader-$arch" "$work/package" "$work/work/damaged"
dpkg-deb -x "$dist/quenlar_${version}_amd64.deb" "$work/package"
mapfile -t damaged < <(bash "$(dirname "$0")/damaged_photographs.sh" "$work/package/usr/bin/quenlar-inspect" \
  "$work/work/damaged")
[ "${#damaged[@]}" -eq 5 ] || fail "the damaged photographs could not be made"
"$work/given/natives_loader-x86-64" "$work/jar/linux-x86-64/libQuenlar.so" \
  "$work/jar/linux-x86-64/libBrinvale.so" "$work/loader-x86-64" "${damaged[@]/#/$work/work/damaged/}" ||
  fail "the loader on the x86-64 natives"

# The same under emulation; the root is not written to (the folders are bound).
cp "$work/given/natives_driver-$arch" "$work/given/natives_loader-$arch" "$work/jar/linux-$arch/"
emulated() { in_debian_root "${emulated_root:-$root}" --emulator "$qemu" --bind "$work/jar/linux-$arch" given \
  --bind "$work/work" work --env OPENCV_LOG_LEVEL="$OPENCV_LOG_LEVEL" "${environment[@]}" --chdir /mnt/work -- "$@"; }
environment=()
emulated "/mnt/given/natives_driver-$arch" /mnt/given/libQuenlar.so cases "$arch" 2 ||
  fail "the driver on the $debian natives under emulation"
# On 32-bit ARM libjpeg-turbo takes its NEON code only where /proc/cpuinfo
# names NEON (under emulation it shows the host's): the driver's calls once as
# on a processor without NEON, above, and once as on one with it.
runs=("$arch")
if [ "$arch" = arm ]; then
  environment=(--env JSIMD_FORCENEON=1)
  emulated "/mnt/given/natives_driver-$arch" /mnt/given/libQuenlar.so cases "$arch-neon" 2 ||
    fail "the driver on the $debian natives under emulation, with libjpeg-turbo's NEON code"
  environment=()
  runs+=("$arch-neon")
fi
environment=("${loader_env[@]}")
emulated_root=$loader_root emulated "/mnt/given/natives_loader-$arch" /mnt/given/libQuenlar.so /mnt/given/libBrinvale.so \
  "/mnt/work/loader-$arch" "${damaged[@]/#//mnt/work/damaged/}" 2> "$work/$arch-stderr.txt" ||
  fail "the loader on the $debian natives under emulation: $(head -n 3 "$work/$arch-stderr.txt")"
[ ! -s "$work/$arch-stderr.txt" ] ||
  fail "the $debian natives printed on the host's stderr: $(head -n 3 "$work/$arch-stderr.txt")"

grep -q '^findcircles 01000000' "$work/loader-x86-64/records.txt" ||
  fail "findcircles found no disc in the loader's photograph: $(cat "$work/loader-x86-64/records.txt")"
for run in "${runs[@]}"; do
  diff -r "$work/work/x86-64" "$work/work/$run" ||
    fail "the $debian natives' records, files or log lines differ from the x86-64 natives' ($run)"
done
diff -r "$work/loader-x86-64" "$work/work/loader-$arch" ||
  fail "the $debian natives differ from the x86-64 natives on the loader's photographs"
files=$(find "$work/work/$arch" "$work/work/loader-$arch" -type f | wc -l)
finish "the jar's $debian natives under emulation give the x86-64 natives' $files records, files and logs on $cases calls of the accuracy tables and the loader's photographs"
