#!/usr/bin/env bash
# The jar's Linux natives, x86-64, arm64, 32-bit ARM and riscv64, need nothing
# but the C library: the check of tests/check_self_contained.sh (exports, NEEDED,
# GLIBC_ versions) passes on each pair, which is of its own architecture (the
# 32-bit ARM pair ARMv7 with the hard-float calls, which JNA's linux-arm
# means, and with the file calls of 64-bit sizes, offsets and inode numbers
# only: a 32-bit stat fails on a file whose inode number does not fit, a
# 32-bit open on a file above 2 GiB; the riscv64 pair of the lp64d ABI, doubles
# in float registers, as riscv64's glibc is, whose loader refuses another),
# and fails on the Debian package's libraries, which link Debian's
# shared OpenCV and C++ runtime and Debian 12's glibc, naming what they need.
#
# usage: natives_self_contained_test.sh DIST VERSION SOURCE_DIR
set -euo pipefail
dist=$1 version=$2 source_dir=$3
check=$source_dir/tests/check_self_contained.sh
. "$(dirname "$0")/checks.sh" natives

unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' 'linux-aarch64/*' 'linux-arm/*' 'linux-riscv64/*' \
  -d "$work/jar"
for arch in x86-64:X86-64 aarch64:AArch64 arm:ARM riscv64:RISC-V; do
  folder=$work/jar/linux-${arch%%:*}
  sh "$check" "$folder/libQuenlar.so" "$folder/libBrinvale.so" ||
    fail "the jar's linux-${arch%%:*} natives are not self-contained"
  for library in "$folder"/*.so; do
    machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
    case $machine in *"${arch#*:}"*) ;; *) fail "linux-${arch%%:*}/$(basename "$library") is built for $machine" ;; esac
  done
done
# (std::random_device's open of /dev/urandom, inside the C++ runtime, is the
# one plain open, and needs none of them.)
for library in "$work/jar/linux-arm"/*.so; do
  attributes=$(readelf -A "$library")
  for tag in "Tag_CPU_arch: v7" "Tag_ABI_VFP_args: VFP registers"; do
    grep -q "^ *$tag$" <<<"$attributes" || fail "linux-arm/$(basename "$library") lacks $tag: $attributes"
  done
  small=$(readelf --dyn-syms -W "$library" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' |
    grep -xE '__(l|f)?xstat|__fxstatat|readdir|fopen|freopen|lseek|pread|pwrite|ftruncate|truncate|mmap|mkstemp|ftello|fseeko|statfs|fstatfs' |
    tr '\n' ' ' || true)
  [ -z "$small" ] || fail "linux-arm/$(basename "$library") calls the 32-bit file functions $small"
done

for library in "$work/jar/linux-riscv64"/*.so; do
  flags=$(readelf -h "$library" | sed -n 's/^ *Flags: *//p')
  case $flags in *"double-float ABI"*) ;; *) fail "linux-riscv64/$(basename "$library") is not of the lp64d ABI: $flags" ;; esac
done

dpkg-deb -x "$dist/quenlar_${version}_amd64.deb" "$work/deb"
if report=$(sh "$check" "$work/deb/usr/lib/libQuenlar.so" "$work/deb/usr/lib/libBrinvale.so"); then
  fail "the check passes on the Debian package's libraries, which link Debian's OpenCV"
fi
# Built on Debian 12, they also bind symbols of glibc 2.33 or later.
for fault in "needs libopencv_core.so.406" "needs libstdc++.so.6" "binds .* at GLIBC_2\.[0-9]*, newer than 2\.31"; do
  grep -q "^libQuenlar.so $fault$" <<<"$report" ||
    fail "the check on the Debian package's libQuenlar.so does not say '$fault': $report"
done

finish "the jar's x86-64, arm64, armhf and riscv64 Linux natives load nothing but the C library; the package's libraries are told apart"
