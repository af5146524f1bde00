#!/usr/bin/env bash
# The jar's arm64 natives give the x86-64 natives' bytes: in a bare Debian 11
# arm64 root (scripts/debian-root.sh --arch arm64, the one the Java host test
# under emulation uses too), run by qemu-aarch64-static started directly (no
# binfmt_misc entry is needed, used or left behind):
#   - natives_driver.c makes every call of the accuracy tables (their inputs
#     as the accuracy test leaves them with QUENLAR_CALLS_OUT), two at a time,
#     on the jar's linux-aarch64/libQuenlar.so, and the same program built for
#     x86-64 makes them on linux-x86-64/libQuenlar.so here: every record,
#     written file and failure-log line must be the same, byte for byte;
#   - natives_loader.c calls every export of both arm64 libraries on the
#     photographs it draws and on damaged ones (damaged_photographs.sh),
#     against the x86-64 pair, and stderr stays empty.
# The x86-64 natives' own outputs must not depend on the processor either: the
# driver's run with OpenCV's dispatch to the AVX-512, AVX2, FMA3 and AVX code
# cut off (OPENCV_CPU_DISABLE, by the names OpenCV 4.6 reads) gives the same.
# Both programs are built in the natives' build root, by its GCC and by its
# aarch64 cross GCC.
#
# usage: natives_emulated_test.sh DIST VERSION SOURCE_DIR BUILD
set -euo pipefail
dist=$1 version=$2 source_dir=$3 build=$4
. "$(dirname "$0")/checks.sh" natives-emulated
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$source_dir/scripts/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$source_dir/scripts/lib/natives-root.sh"

qemu=$(command -v qemu-aarch64-static || true)
[ -n "$qemu" ] || { fail "qemu-aarch64-static is missing (Debian package qemu-user-static): the arm64 natives cannot run here"; finish; }
natives_build_root || { fail "the build root could not be made"; finish; }
arm64=$(bash "$source_dir/scripts/debian-root.sh" --arch arm64 "$NATIVES_SUITE" \
  openjdk-17-jre-headless libjna-java | tail -n 1)/root
[ -x "$arm64/bin/sh" ] || { fail "the arm64 $NATIVES_SUITE root could not be made"; finish; }

mkdir -p "$work/given/include/brinvale" "$work/work/cases"
cp "$source_dir/include/quenlar.h" "$work/given/include/"
cp "$source_dir/include/brinvale/library.h" "$work/given/include/brinvale/"
cp "$(dirname "$0")/natives_driver.c" "$(dirname "$0")/natives_loader.c" "$work/given/"
for arch in x86-64 aarch64; do
  natives_arch "$arch"
  for program in natives_driver natives_loader; do
    in_debian_root "$NATIVES_ROOT" --bind "$work/given" given -- \
      "${CROSS}gcc" -std=c11 -O2 -Wall -Wextra -Werror -I /mnt/given/include \
        -o "/mnt/given/$program-$arch" "/mnt/given/$program.c" -ldl ||
      { fail "$program.c does not build for $arch in the $NATIVES_SUITE root"; finish; }
  done
done
unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' 'linux-aarch64/*' -d "$work/jar"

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
mkdir -p "$work/loader-x86-64" "$work/work/loader-aarch64" "$work/package" "$work/work/damaged"
dpkg-deb -x "$dist/quenlar_${version}_amd64.deb" "$work/package"
mapfile -t damaged < <(bash "$(dirname "$0")/damaged_photographs.sh" "$work/package/usr/bin/quenlar-inspect" \
  "$work/work/damaged")
[ "${#damaged[@]}" -eq 5 ] || fail "the damaged photographs could not be made"
"$work/given/natives_loader-x86-64" "$work/jar/linux-x86-64/libQuenlar.so" \
  "$work/jar/linux-x86-64/libBrinvale.so" "$work/loader-x86-64" "${damaged[@]/#/$work/work/damaged/}" ||
  fail "the loader on the x86-64 natives"

# The same under emulation; the root is not written to (the folders are bound).
cp "$work/given/natives_driver-aarch64" "$work/given/natives_loader-aarch64" "$work/jar/linux-aarch64/"
emulated() { in_debian_root "$arm64" --emulator "$qemu" --bind "$work/jar/linux-aarch64" given \
  --bind "$work/work" work --env OPENCV_LOG_LEVEL="$OPENCV_LOG_LEVEL" --chdir /mnt/work -- "$@"; }
emulated /mnt/given/natives_driver-aarch64 /mnt/given/libQuenlar.so cases aarch64 2 ||
  fail "the driver on the arm64 natives under emulation"
emulated /mnt/given/natives_loader-aarch64 /mnt/given/libQuenlar.so /mnt/given/libBrinvale.so \
  /mnt/work/loader-aarch64 "${damaged[@]/#//mnt/work/damaged/}" 2> "$work/arm64-stderr.txt" ||
  fail "the loader on the arm64 natives under emulation: $(head -n 3 "$work/arm64-stderr.txt")"
[ ! -s "$work/arm64-stderr.txt" ] ||
  fail "the arm64 natives printed on the host's stderr: $(head -n 3 "$work/arm64-stderr.txt")"

grep -q '^findcircles 01000000' "$work/loader-x86-64/records.txt" ||
  fail "findcircles found no disc in the loader's photograph: $(cat "$work/loader-x86-64/records.txt")"
diff -r "$work/work/x86-64" "$work/work/aarch64" || fail "the arm64 natives' records, files or log lines differ from the x86-64 natives'"
diff -r "$work/loader-x86-64" "$work/work/loader-aarch64" || fail "the arm64 natives differ from the x86-64 natives on the loader's photographs"
files=$(find "$work/work/aarch64" "$work/work/loader-aarch64" -type f | wc -l)
finish "the jar's arm64 natives under emulation give the x86-64 natives' $files records, files and logs on $cases calls of the accuracy tables and the loader's photographs"
