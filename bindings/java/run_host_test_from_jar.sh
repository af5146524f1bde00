#!/bin/sh
# Runs the Java host test twice, each time in a fresh empty working directory:
#   from-build: the classes and the build folders' libraries (jna.library.path);
#   from-jar:   only jna.jar, the release jar and the test's own classes on the
#               class path, no jna.library.path and no LD_LIBRARY_PATH, so that
#               JNA takes the libraries out of the jar. The test checks that both
#               libraries were loaded from JNA's extraction folder.
# Both runs must pass and leave the same files, records.txt (every record's 32
# bytes) included. The scratch folder is removed after a pass and kept, with
# its path printed, after a failure.
#
# usage: run_host_test_from_jar.sh JAVA JNA_JAR RELEASE_JAR CLASSES TEST_CLASSES LIBRARY_PATH
set -eu
java=$1 jna=$2 jar=$3 classes=$4 test_classes=$5 library_path=$6
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-java-jar-XXXXXX")
mkdir "$scratch/from-build" "$scratch/from-jar" "$scratch/extracted"
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"

fail() { echo "FAILED: $*; outputs kept in $scratch" >&2; exit 1; }

(cd "$scratch/from-build" &&
  "$java" -Djava.awt.headless=true -Djna.library.path="$library_path" \
    -cp "$jna:$classes:$test_classes" quenlar.HostTest) || fail "the run on the build folders"

(cd "$scratch/from-jar" &&
  env -u LD_LIBRARY_PATH "$java" -Djava.awt.headless=true \
    -Djna.tmpdir="$scratch/extracted" -Dquenlar.expectLibrariesUnder="$scratch/extracted" \
    -cp "$jna:$jar:$test_classes" quenlar.HostTest) || fail "the run with only the jar"

diff -r "$scratch/from-build" "$scratch/from-jar" >&2 ||
  fail "the run with only the jar left other files or records than the run on the build folders"
echo "the jar alone gives the same $(find "$scratch/from-jar" -type f | wc -l) files and records"
rm -rf "$scratch"
