#!/usr/bin/env bash
# Runs the Java host test twice, each time in a fresh empty working directory:
#   from-build: the classes and the build folders' libraries (jna.library.path);
#   from-jar:   only jna.jar, the release jar and the test's own classes on the
#               class path, no jna.library.path and no LD_LIBRARY_PATH, so that
#               JNA takes the libraries out of the jar. The test checks that both
#               libraries were loaded from JNA's extraction folder.
# With ROOT, a Debian root (scripts/debian-root.sh with a JRE and libjna-java),
# the from-jar run happens inside it, with the root's java and jna.jar and
# nothing of this machine but the jar and the test's classes: what a host on a
# bare system sees.  With EMULATOR too (qemu-aarch64-static), ROOT is of
# another architecture and its JVM runs under that emulator, started directly
# (one JVM start; no binfmt_misc entry needed): the jar's natives of that
# architecture against this machine's run on the build folders.
# HOST_JAVA_OPTIONS, when set, are more options of the from-jar run's JVM
# (words split at spaces: --illegal-native-access=deny, say).
# Both runs must pass and leave the same files, records.txt (every record's 32
# bytes) included. The scratch folder is removed after a pass and kept, with
# its path printed, after a failure.
#
# usage: run_host_test_from_jar.sh JAVA JNA_JAR RELEASE_JAR CLASSES TEST_CLASSES LIBRARY_PATH [ROOT [EMULATOR]]
set -eu
java=$1 jna=$2 jar=$3 classes=$4 test_classes=$5 library_path=$6 root=${7:-} emulator=${8:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-java-jar-XXXXXX")
mkdir "$scratch/from-build" "$scratch/from-jar" "$scratch/extracted"
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"

fail() { echo "FAILED: $*; outputs kept in $scratch" >&2; exit 1; }
# shellcheck disable=SC2206  # split at spaces, as documented
java_options=(${HOST_JAVA_OPTIONS:-})

(cd "$scratch/from-build" &&
  "$java" -Djava.awt.headless=true -Djna.library.path="$library_path" \
    -cp "$jna:$classes:$test_classes" quenlar.HostTest) || fail "the run on the build folders"

if [ -z "$root" ]; then
  (cd "$scratch/from-jar" &&
    env -u LD_LIBRARY_PATH "$java" -Djava.awt.headless=true "${java_options[@]}" \
      -Djna.tmpdir="$scratch/extracted" -Dquenlar.expectLibrariesUnder="$scratch/extracted" \
      -cp "$jna:$jar:$test_classes" quenlar.HostTest) || fail "the run with only the jar"
else
  # shellcheck source=scripts/lib/debian-chroot.sh
  . "$(dirname "$0")/../../scripts/lib/debian-chroot.sh"
  mkdir "$scratch/given"
  cp "$jar" "$scratch/given/quenlar-jna.jar"
  cp -r "$test_classes" "$scratch/given/test-classes"
  # Debian 11's JNA 5.6 looks for its own native part on arm64 only in
  # /usr/lib/jni and /usr/lib/arm-linux-gnueabi/jni (it takes aarch64 for
  # 32-bit ARM), where no package puts it; with jna.nosys=false it loads
  # libjnidispatch.system.so through java.library.path, which has the right
  # /usr/lib/aarch64-linux-gnu/jni. A host there does the same (README).
  jna_boot=()
  [ -z "$emulator" ] || jna_boot=(-Djna.nosys=false)
  in_debian_root "$root" --bind "$scratch" work --env OPENCV_LOG_LEVEL="$OPENCV_LOG_LEVEL" \
    ${emulator:+--emulator "$emulator"} --chdir /mnt/work/from-jar -- \
    /usr/bin/java -Djava.awt.headless=true "${jna_boot[@]}" "${java_options[@]}" \
      -Djna.tmpdir=/mnt/work/extracted -Dquenlar.expectLibrariesUnder=/mnt/work/extracted \
      -cp /usr/share/java/jna.jar:/mnt/work/given/quenlar-jna.jar:/mnt/work/given/test-classes quenlar.HostTest ||
    fail "the run with only the jar in the root $root${emulator:+ under $emulator}"
fi

diff -r "$scratch/from-build" "$scratch/from-jar" >&2 ||
  fail "the run with only the jar left other files or records than the run on the build folders"
echo "the jar alone${root:+ in $(. "$root/etc/os-release" && echo "$PRETTY_NAME")} gives the same $(find "$scratch/from-jar" -type f | wc -l) files and records"
rm -rf "$scratch"
