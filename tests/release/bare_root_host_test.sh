#!/usr/bin/env bash
# The Java host test from the release jar alone inside a bare Debian root of
# SUITE (debootstrap minbase with a headless JRE and Debian's JNA, nothing
# else; made and cached by scripts/debian-root.sh), against a run on the build
# folders: bindings/java/run_host_test_from_jar.sh with the root.  With
# --arch arm64 (or armhf, riscv64) the root is an arm64 (armhf, riscv64) one,
# its packages unpacked, not configured, whose JVM runs under
# qemu-aarch64-static (qemu-arm-static, qemu-riscv64-static): the jar's arm64
# (32-bit ARM, riscv64) natives against the x86-64 run.  --jre names the JRE's package (default openjdk-17-jre-headless).
#
# --native-access tells how a JDK of 24 or later (JEP 472) takes JNA's loading
# of native code, a restricted call, and what the host must see:
#   warn  the JDK's default: the host test passes, and the JVM warns on stderr
#         that JNA made a restricted call, naming --enable-native-access;
#   deny  under --illegal-native-access=deny, the host test passes with
#         --enable-native-access=ALL-UNNAMED (JNA on the class path), with no
#         such warning, and without that option the JVM refuses the call with
#         IllegalCallerException, so that deny is seen to be in force; on a
#         module path (JNA the module com.sun.jna, the jar the automatic
#         module quenlar) a host calls the library with
#         --enable-native-access=com.sun.jna (module_path_host/).
#
# usage: bare_root_host_test.sh [--arch arm64|armhf|riscv64] [--jre PACKAGE] [--native-access warn|deny]
#          SUITE SOURCE_DIR JAVA JNA_JAR RELEASE_JAR CLASSES TEST_CLASSES LIBRARY_PATH
set -euo pipefail
arch=() emulator=() jre=openjdk-17-jre-headless access=
while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      arch=(--arch "$2")
      # qemu's name of the architecture.
      case $2 in arm64) emulated=aarch64 ;; armhf) emulated=arm ;; *) emulated=$2 ;; esac
      shift 2
      qemu=$(command -v "qemu-$emulated-static" || true)
      [ -n "$qemu" ] || { echo "FAILED: qemu-$emulated-static is missing (Debian package qemu-user-static)"; exit 1; }
      emulator=("$qemu") ;;
    --jre) jre=$2; shift 2 ;;
    --native-access) access=$2; shift 2 ;;
    *) break ;;
  esac
done
suite=$1 source_dir=$2
shift 2
entry=$(bash "$source_dir/scripts/debian-root.sh" "${arch[@]}" "$suite" "$jre" libjna-java | tail -n 1)
root=$entry/root
[ -x "$root/bin/sh" ] || { echo "FAILED: the ${arch[1]:-} $suite root could not be made"; exit 1; }
# The JRE brings the C++ runtime (the JVM links it), but nothing of OpenCV.
if [ -n "$(find -L "$root/usr/lib" -name 'libopencv_*' -print -quit)" ]; then
  echo "FAILED: the $suite root is not bare: it has OpenCV's libraries"; exit 1
fi
run() { bash "$source_dir/bindings/java/run_host_test_from_jar.sh" "$@" "$root" "${emulator[@]}"; }
[ -n "$access" ] || { run "$@"; exit; }

# The refused run fails, and its runner keeps its scratch folder: in here.
refused=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-native-access-XXXXXX")
trap 'rm -rf "$refused"' EXIT
log=$refused/log
warning="Use --enable-native-access=ALL-UNNAMED to avoid a warning"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
case $access in
  warn)
    HOST_JAVA_OPTIONS= run "$@" 2>&1 | tee "$log" || fail "the host test on the JDK's default native access"
    grep -qF "$warning" "$log" || fail "the JVM did not warn of JNA's restricted call" ;;
  deny)
    HOST_JAVA_OPTIONS="--illegal-native-access=deny --enable-native-access=ALL-UNNAMED" run "$@" 2>&1 |
      tee "$log" || fail "the host test under --illegal-native-access=deny with --enable-native-access=ALL-UNNAMED"
    ! grep -qF "$warning" "$log" || fail "the JVM warns of JNA's restricted call although native access is enabled"
    if TMPDIR=$refused HOST_JAVA_OPTIONS=--illegal-native-access=deny run "$@" > "$log" 2>&1; then
      fail "the host test passes under --illegal-native-access=deny without --enable-native-access"
    fi
    grep -q "IllegalCallerException" "$log" ||
      { cat "$log"; fail "without --enable-native-access, deny did not refuse JNA's call with IllegalCallerException"; }
    host=$refused/module-path
    mkdir -p "$host/classes"
    cp "$3" "$host/quenlar-jna.jar"
    "$(dirname "$(readlink -f "$1")")/javac" --release 17 -d "$host/classes" -cp "$2:$3" \
      "$(dirname "$0")/module_path_host/ModulePathHost.java"
    . "$source_dir/scripts/lib/debian-chroot.sh"
    in_debian_root "$root" --bind "$host" host ${emulator:+--emulator "${emulator[0]}"} -- \
      /usr/bin/java --illegal-native-access=deny --enable-native-access=com.sun.jna -Djna.tmpdir=/tmp \
      --module-path /usr/share/java/jna.jar:/mnt/host/quenlar-jna.jar --add-modules quenlar \
      -cp /mnt/host/classes host.ModulePathHost ||
      fail "a host on the module path under deny with --enable-native-access=com.sun.jna" ;;
  *) echo "bare_root_host_test.sh: --native-access takes warn or deny, not '$access'" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "native access '$access' on $(. "$root/etc/os-release" && echo "$PRETTY_NAME")'s JVM: as a host sees it"
