#!/usr/bin/env bash
# The jar's Linux natives, built against glibc, also load under musl's loader
# (Debian's musl package, the C library of Alpine) and give the bytes they give
# on glibc:
#   - x86-64: natives_driver.c (every call of the accuracy tables, their inputs
#     as the accuracy test leaves them with QUENLAR_CALLS_OUT) and
#     natives_loader.c (every export on the photographs it draws), built by
#     musl-gcc, on linux-x86-64/, against the same programs built for glibc;
#   - arm64: the same two programs built for arm64 (the natives' build root's
#     cross GCC), run by musl's arm64 loader from a bare Debian arm64 root
#     with the musl package, under qemu-aarch64-static, on linux-aarch64/;
# every record, written file and failure-log line must be the glibc run's.
# And the fallbacks for glibc-only functions themselves (libc_fallbacks_test.c),
# built for glibc and for musl: the checked calls abort out of bounds either way.
#
# usage: natives_musl_test.sh DIST VERSION SOURCE_DIR BUILD
set -euo pipefail
dist=$1 version=$2 source_dir=$3 build=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh" natives-musl
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$source_dir/scripts/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$source_dir/scripts/lib/natives-root.sh"

musl_gcc=$(command -v musl-gcc || true)
qemu=$(command -v qemu-aarch64-static || true)
[ -n "$musl_gcc" ] || { fail "musl-gcc is missing (Debian package musl-tools)"; finish; }
[ -n "$qemu" ] || { fail "qemu-aarch64-static is missing (Debian package qemu-user-static)"; finish; }
loader=/lib/ld-musl-x86_64.so.1
[ -x "$loader" ] || { fail "musl's loader $loader is missing (Debian package musl)"; finish; }

# ---- the fallbacks ------------------------------------------------------------------
wraps=$(sed 's/^/-Wl,--wrap=/' "$source_dir/inspection/libc_fallbacks.list" | tr '\n' ' ')
for libc in glibc musl; do
  compiler=gcc
  [ $libc = glibc ] || compiler=$musl_gcc
  # shellcheck disable=SC2086  # one option per word
  "$compiler" -std=c11 -O2 -Wall -Wextra -Werror -U_FORTIFY_SOURCE -o "$work/fallbacks-$libc" \
    "$here/libc_fallbacks_test.c" "$source_dir/inspection/libc_fallbacks.c" $wraps ||
    { fail "the fallbacks' test does not build for $libc"; continue; }
  "$work/fallbacks-$libc" | sed "s/^/$libc: /" || fail "the fallbacks on $libc"
done

# ---- the programs -------------------------------------------------------------------
natives_build_root || { fail "the natives' build root could not be made"; finish; }
arm64=$(bash "$source_dir/scripts/debian-root.sh" --arch arm64 bookworm musl openjdk-17-jre-headless | tail -n 1)/root
[ -e "$arm64/lib/ld-musl-aarch64.so.1" ] || { fail "the arm64 root with musl could not be made"; finish; }
mkdir -p "$work/given/include/brinvale" "$work/work/cases"
cp "$source_dir/include/quenlar.h" "$work/given/include/"
cp "$source_dir/include/brinvale/library.h" "$work/given/include/brinvale/"
cp "$here/natives_driver.c" "$here/natives_loader.c" "$work/given/"
natives_arch aarch64
for program in natives_driver natives_loader; do
  "$musl_gcc" -std=c11 -O2 -Wall -Wextra -Werror -I "$work/given/include" -o "$work/given/$program-musl" \
    "$work/given/$program.c" || fail "$program.c does not build with musl-gcc"
  gcc -std=c11 -O2 -Wall -Wextra -Werror -I "$work/given/include" -o "$work/given/$program-glibc" \
    "$work/given/$program.c" -ldl || fail "$program.c does not build for glibc"
  in_debian_root "$NATIVES_ROOT" --bind "$work/given" given -- \
    "${CROSS}gcc" -std=c11 -O2 -Wall -Wextra -Werror -I /mnt/given/include \
      -o "/mnt/given/$program-aarch64" "/mnt/given/$program.c" -ldl ||
    fail "$program.c does not build for arm64 in the $NATIVES_SUITE root"
done
[ "$failures" -eq 0 ] || finish
unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' 'linux-aarch64/*' -d "$work/jar"
QUENLAR_CALLS_OUT=$work/work/cases "$build/tests/accuracy_test" --gtest_filter='Accuracy/*' \
  > "$work/accuracy.log" 2>&1 || { tail -n 20 "$work/accuracy.log"; fail "the accuracy tables fail on the build"; finish; }
cases=$(find "$work/work/cases" -name call.tsv | wc -l)

# ---- glibc, then musl on both architectures -----------------------------------------------
x86=$work/jar/linux-x86-64
mkdir -p "$work/loader-glibc" "$work/loader-musl" "$work/work/loader-aarch64-musl"
(cd "$work/work" && "$work/given/natives_driver-glibc" "$x86/libQuenlar.so" cases glibc 2) ||
  fail "the driver on the x86-64 natives on glibc"
"$work/given/natives_loader-glibc" "$x86/libQuenlar.so" "$x86/libBrinvale.so" "$work/loader-glibc" ||
  fail "the loader on the x86-64 natives on glibc"
(cd "$work/work" && "$loader" "$work/given/natives_driver-musl" "$x86/libQuenlar.so" cases musl 2) ||
  fail "the driver on the x86-64 natives under musl's loader"
"$loader" "$work/given/natives_loader-musl" "$x86/libQuenlar.so" "$x86/libBrinvale.so" "$work/loader-musl" ||
  fail "the loader on the x86-64 natives under musl's loader"
cp "$work/given/natives_driver-aarch64" "$work/given/natives_loader-aarch64" "$work/jar/linux-aarch64/"
emulated() { in_debian_root "$arm64" --emulator "$qemu" --bind "$work/jar/linux-aarch64" given \
  --bind "$work/work" work --env OPENCV_LOG_LEVEL="$OPENCV_LOG_LEVEL" --chdir /mnt/work -- \
  /lib/ld-musl-aarch64.so.1 "$@"; }
emulated /mnt/given/natives_driver-aarch64 /mnt/given/libQuenlar.so cases aarch64-musl 2 ||
  fail "the driver on the arm64 natives under musl's arm64 loader"
emulated /mnt/given/natives_loader-aarch64 /mnt/given/libQuenlar.so /mnt/given/libBrinvale.so \
  /mnt/work/loader-aarch64-musl || fail "the loader on the arm64 natives under musl's arm64 loader"

grep -q '^findcircles 01000000' "$work/loader-glibc/records.txt" ||
  fail "findcircles found no disc in the loader's photograph: $(cat "$work/loader-glibc/records.txt")"
for run in musl aarch64-musl; do
  diff -r "$work/work/glibc" "$work/work/$run" || fail "the $run run's records, files or log lines differ from glibc's"
done
diff -r "$work/loader-glibc" "$work/loader-musl" || fail "under musl the x86-64 natives differ on the loader's photographs"
diff -r "$work/loader-glibc" "$work/work/loader-aarch64-musl" ||
  fail "under musl the arm64 natives differ on the loader's photographs"
files=$(find "$work/work/musl" "$work/loader-musl" -type f | wc -l)
finish "under musl's loader the jar's x86-64 and arm64 natives give glibc's $files records, files and logs" \
  "on $cases calls of the accuracy tables and the loader's photographs; the fallbacks check on both C libraries"
