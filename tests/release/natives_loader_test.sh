#!/usr/bin/env bash
# The jar's Linux natives loaded and called from C (natives_loader.c) inside a
# bare Debian 11 root from which the C++ runtime is removed (libstdc++6 purged:
# the JRE roots all have it, for the JVM links it), against the same program
# calling the Debian package's libraries on this machine: the records and the
# written files must be the same, and the natives print nothing on stderr.  The program is built in the natives' build
# root, so that it runs on Debian 11's C library too.
#
# usage: natives_loader_test.sh DIST VERSION SOURCE_DIR
set -euo pipefail
dist=$1 version=$2 source_dir=$3
. "$(dirname "$0")/checks.sh" natives-loader
# The package's library shares the system's OpenCV, which warns of the missing
# photograph unless told not to.
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$source_dir/scripts/lib/debian-chroot.sh"
# shellcheck source=scripts/lib/natives-root.sh
. "$source_dir/scripts/lib/natives-root.sh"

natives_build_root || { fail "the build root could not be made"; finish; }
bare=$(bash "$source_dir/scripts/debian-root.sh" --without libstdc++6 "$NATIVES_SUITE" | tail -n 1)/root
[ -z "$(find -L "$bare/usr/lib" -name 'libstdc++.so*' -print -quit)" ] ||
  { fail "the bare root still has libstdc++"; finish; }

mkdir -p "$work/given/include/brinvale" "$work/natives" "$work/package" "$work/reference"
cp "$source_dir/include/quenlar.h" "$work/given/include/"
cp "$source_dir/include/brinvale/library.h" "$work/given/include/brinvale/"
cp "$(dirname "$0")/natives_loader.c" "$work/given/"
in_debian_root "$NATIVES_ROOT" --bind "$work/given" given -- \
  gcc -std=c11 -O2 -Wall -Wextra -Werror -I /mnt/given/include -o /mnt/given/natives_loader \
      /mnt/given/natives_loader.c -ldl ||
  { fail "natives_loader.c does not build in the $NATIVES_SUITE root"; finish; }

unzip -q "$dist/quenlar-jna-$version.jar" 'linux-x86-64/*' -d "$work/jar"
cp "$work/jar/linux-x86-64/"*.so "$work/given/"
dpkg-deb -x "$dist/quenlar_${version}_amd64.deb" "$work/package"

# The damaged photographs, drawn by the package's program with a few bytes changed.
mapfile -t damaged < <(bash "$(dirname "$0")/damaged_photographs.sh" "$work/package/usr/bin/quenlar-inspect" "$work/given")
[ "${#damaged[@]}" -eq 5 ] || fail "the damaged photographs could not be made"

"$work/given/natives_loader" "$work/package/usr/lib/libQuenlar.so" "$work/package/usr/lib/libBrinvale.so" \
  "$work/reference" "${damaged[@]/#/$work/given/}" 2>"$work/package-stderr.txt" ||
  fail "the loader on the Debian package's libraries: $(head -n 3 "$work/package-stderr.txt")"
# The natives' OpenCV is their own and silenced: with no OPENCV_LOG_LEVEL set,
# the host's stderr stays empty, the photograph that is not there included.
in_debian_root "$bare" --bind "$work/given" given --bind "$work/natives" out -- \
  /mnt/given/natives_loader /mnt/given/libQuenlar.so /mnt/given/libBrinvale.so /mnt/out \
  "${damaged[@]/#//mnt/given/}" 2>"$work/natives-stderr.txt" ||
  fail "the loader on the jar's natives in the $NATIVES_SUITE root without libstdc++: $(head -n 3 "$work/natives-stderr.txt")"
[ ! -s "$work/natives-stderr.txt" ] ||
  fail "the jar's natives printed on the host's stderr: $(head -n 3 "$work/natives-stderr.txt")"
grep -q '^findcircles 01000000' "$work/reference/records.txt" ||
  fail "findcircles found no disc in the loader's photograph: $(cat "$work/reference/records.txt")"
cat "$work/natives/records.txt"
diff -r "$work/reference" "$work/natives" || fail "the natives' records or files differ from the package's"

finish "the jar's natives, in a $NATIVES_SUITE root without libstdc++, give the package's $(find "$work/natives" -type f | wc -l) records and files"
