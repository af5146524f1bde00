#!/usr/bin/env bash
# The jar's Linux natives, x86-64 and arm64, need nothing but the C library:
# the check of tests/check_self_contained.sh (exports, NEEDED, GLIBC_
# versions) passes on each pair, which is of its own architecture, and fails on the Debian package's libraries, which link Debian's
# shared OpenCV and C++ runtime and Debian 12's glibc, naming what they need.
#
# usage: natives_self_contained_test.sh DIST VERSION SOURCE_DIR
set -euo pipefail
dist=$1 version=$2 source_dir=$3
check=$source_dir/tests/check_self_contained.sh
. "$(dirname "$0")/checks.sh" natives

unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' 'linux-aarch64/*' -d "$work/jar"
for arch in x86-64:X86-64 aarch64:AArch64; do
  folder=$work/jar/linux-${arch%%:*}
  sh "$check" "$folder/libQuenlar.so" "$folder/libBrinvale.so" ||
    fail "the jar's linux-${arch%%:*} natives are not self-contained"
  for library in "$folder"/*.so; do
    machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
    case $machine in *"${arch#*:}"*) ;; *) fail "linux-${arch%%:*}/$(basename "$library") is built for $machine" ;; esac
  done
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

finish "the jar's x86-64 and arm64 Linux natives load nothing but the C library; the package's libraries are told apart"
