#!/usr/bin/env bash
# A host's C program built against an installed Quenlar, once through
# find_package(Quenlar) and once through pkg-config, run on a drawn photograph.
# Both must get successful records, equal to those of the build's own library,
# and write the same close-up and score square.
#
#   install: `cmake --install BUILD --prefix P`, then P moved elsewhere: the
#            tree must work where it lands and name no build or source folder.
#   deb:     the Debian package unpacked with dpkg-deb -x; the tree is its usr/.
#
# usage: consumers_test.sh install BUILD VERSION
#        consumers_test.sh deb DEB_FILE BUILD VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
case $mode in
  install) build=$(readlink -f "$2"); version=$3 ;;
  deb) deb=$(readlink -f "$2"); build=$(readlink -f "$3"); version=$4 ;;
  *) echo "usage: consumers_test.sh install BUILD VERSION | deb DEB BUILD VERSION" >&2; exit 2 ;;
esac
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
reference=$build/quenlar-inspect

. "$here/checks.sh" consumers

case $mode in
  install)
    cmake --install "$build" --prefix "$work/first-place" >/dev/null
    mv "$work/first-place" "$work/tree"
    root=$work/tree ;;
  deb)
    dpkg-deb -x "$deb" "$work/unpacked"
    root=$work/unpacked/usr ;;
esac

# ---- the layout ---------------------------------------------------------------
for file in lib/libQuenlar.so lib/libBrinvale.so include/quenlar.h include/brinvale/library.h \
            bin/quenlar-inspect share/man/man1/quenlar-inspect.1.gz "share/java/quenlar-jna-$version.jar" \
            lib/cmake/Quenlar/QuenlarConfig.cmake lib/cmake/Quenlar/QuenlarConfigVersion.cmake \
            lib/pkgconfig/quenlar.pc lib/pkgconfig/brinvale.pc \
            share/doc/quenlar/README.md share/doc/quenlar/LICENSE share/doc/quenlar/CHANGELOG.md \
            share/doc/quenlar/THIRD-PARTY-NOTICES; do
  [ -f "$root/$file" ] || fail "$file is not in the installed tree"
done
# Every page the installed README links is there, at the link's path.
for page in $(grep -o '](docs/[^)#]*' "$root/share/doc/quenlar/README.md" | sed 's/^](//' | sort -u); do
  [ -f "$root/share/doc/quenlar/$page" ] || fail "the installed README links $page, which is not installed"
done
# The manual page: the examples, the exit status and every reason with its remedy.
manual=$(zcat "$root/share/man/man1/quenlar-inspect.1.gz")
for section in 'examples:' 'exit status:' '.SH REASONS' 'what to do:'; do
  printf '%s' "$manual" | grep -qF -- "$section" || fail "the manual page has no '$section'"
done
for reason in $("$root/bin/quenlar-inspect" --reasons | sed -n 's/^  \([a-z-]*\)$/\1/p'); do
  printf '%s' "$manual" | grep -qF -- ".B $reason" || fail "the manual page lacks the reason $reason"
done
[ ! -e "$root/include/library.h" ] || fail "a bare library.h landed in include/"
named=$(grep -rlF "$source_dir" "$root" || true)
[ -z "$named" ] || fail "installed files name the source or build folder $source_dir: $named"
for library in libQuenlar.so libBrinvale.so; do
  soname=$(readelf -d "$root/lib/$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$library" ] || fail "$library has SONAME '$soname'"
done

# ---- a photograph, drawn by the installed command line ------------------------
# It finds libQuenlar.so beside its own folder: no library path is set.
printed=$("$root/bin/quenlar-inspect" --version || true)
[ "$printed" = "quenlar-inspect $version" ] || fail "quenlar-inspect --version printed '$printed'"
env -u LD_LIBRARY_PATH "$root/bin/quenlar-inspect" sample "$work/photo.png" >/dev/null ||
  fail "the installed quenlar-inspect could not draw a photograph"

# ---- the reference: the build's own library --------------------------------------
. "$here/consumer/records.sh"
consumer_reference "$reference" "$work/photo.png"

# ---- the two consumers ---------------------------------------------------------------
cmake -S "$here/consumer" -B "$work/through-cmake" -DCMAKE_PREFIX_PATH="$root" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/through-cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the consumer does not build through find_package(Quenlar)"; }
PKG_CONFIG_PATH=$root/lib/pkgconfig
export PKG_CONFIG_PATH
mkdir "$work/through-pkg-config"
cc -Wall -Wextra -Werror -o "$work/through-pkg-config/consumer" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs quenlar brinvale) ||
  fail "the consumer does not build through pkg-config"
[ "$(pkg-config --modversion quenlar)" = "$version" ] || fail "pkg-config reports quenlar $(pkg-config --modversion quenlar)"

for way in through-cmake through-pkg-config; do
  program=$work/$way/consumer
  [ -x "$program" ] || continue
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  for library in libQuenlar.so libBrinvale.so; do
    case " $needed " in
      *" $library "*) ;;
      *) fail "$way: the consumer needs [$needed], not $library by its name" ;;
    esac
  done
  out=$work/$way
  if ! records=$(cd "$out" && LD_LIBRARY_PATH=$root/lib "$program" "$work/photo.png" \
                   closeup.png frame.png score.png); then
    fail "$way: the consumer's records are not all successes: $records"
    continue
  fi
  check_consumer_records "$way" "$records" "$out"
done
finish "consumers ($mode): all checks passed"
