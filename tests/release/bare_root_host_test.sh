#!/usr/bin/env bash
# The Java host test from the release jar alone inside a bare Debian root of
# SUITE (debootstrap minbase with OpenJDK 17's JRE and Debian's JNA, nothing
# else; made and cached by scripts/debian-root.sh), against a run on the build
# folders: bindings/java/run_host_test_from_jar.sh with the root.  With
# --arch arm64 the root is an arm64 one (its packages unpacked, not
# configured) whose JVM runs under qemu-aarch64-static: the jar's arm64
# natives against the x86-64 run.
#
# usage: bare_root_host_test.sh [--arch arm64] SUITE SOURCE_DIR JAVA JNA_JAR RELEASE_JAR CLASSES TEST_CLASSES LIBRARY_PATH
set -euo pipefail
arch=() emulator=()
if [ "${1:-}" = --arch ]; then
  arch=(--arch "$2"); shift 2
  qemu=$(command -v qemu-aarch64-static || true)
  [ -n "$qemu" ] || { echo "FAILED: qemu-aarch64-static is missing (Debian package qemu-user-static)"; exit 1; }
  emulator=("$qemu")
fi
suite=$1 source_dir=$2
shift 2
entry=$(bash "$source_dir/scripts/debian-root.sh" "${arch[@]}" "$suite" openjdk-17-jre-headless libjna-java | tail -n 1)
root=$entry/root
[ -x "$root/bin/sh" ] || { echo "FAILED: the ${arch[1]:-} $suite root could not be made"; exit 1; }
# The JRE brings the C++ runtime (the JVM links it), but nothing of OpenCV.
if [ -n "$(find -L "$root/usr/lib" -name 'libopencv_*' -print -quit)" ]; then
  echo "FAILED: the $suite root is not bare: it has OpenCV's libraries"; exit 1
fi
exec bash "$source_dir/bindings/java/run_host_test_from_jar.sh" "$@" "$root" "${emulator[@]}"
