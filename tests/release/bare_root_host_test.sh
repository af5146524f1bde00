#!/usr/bin/env bash
# The Java host test from the release jar alone inside a bare Debian root of
# SUITE (debootstrap minbase with OpenJDK 17's JRE and Debian's JNA, nothing
# else; made and cached by scripts/debian-root.sh), against a run on the build
# folders: bindings/java/run_host_test_from_jar.sh with the root.
#
# usage: bare_root_host_test.sh SUITE SOURCE_DIR JAVA JNA_JAR RELEASE_JAR CLASSES TEST_CLASSES LIBRARY_PATH
set -euo pipefail
suite=$1 source_dir=$2
shift 2
entry=$(bash "$source_dir/scripts/debian-root.sh" "$suite" openjdk-17-jre-headless libjna-java | tail -n 1)
root=$entry/root
# The JRE brings the C++ runtime (the JVM links it), but nothing of OpenCV.
if [ -n "$(find -L "$root/usr/lib" -name 'libopencv_*' -print -quit)" ]; then
  echo "FAILED: the $suite root is not bare: it has OpenCV's libraries"; exit 1
fi
exec bash "$source_dir/bindings/java/run_host_test_from_jar.sh" "$@" "$root"
