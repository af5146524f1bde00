#!/usr/bin/env bash
# The Debian package as apt and a reader see it: its name, version and
# architecture; a Depends that names the package of every library its binaries
# load (found here from their NEEDED entries, independently of dpkg-shlibdeps);
# a readable description; the copyright file with the SPDX licence; and lintian
# with no errors (its warnings are printed).
#
# usage: deb_package_test.sh DEB VERSION
set -euo pipefail
deb=$1 version=$2
. "$(dirname "$0")/checks.sh" deb

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quenlar ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"

# ---- Depends covers what the binaries load ------------------------------------------
dpkg-deb -x "$deb" "$work/tree"
depends=$(field Depends)
echo "Depends: $depends"
needed=$(find "$work/tree" -type f | while read -r file; do
  if readelf -h "$file" >/dev/null 2>&1; then
    readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  fi
done | sort -u)
[ -n "$needed" ] || fail "no binary of the package loads any library"
ld_cache=$(ldconfig -p)
for library in $needed; do
  # A library of the package itself needs no dependency.
  [ -n "$(find "$work/tree" -name "$library")" ] && continue
  path=$(awk -v l="$library" '$1 == l && /x86-64/ {print $NF; exit}' <<< "$ld_cache")
  [ -n "$path" ] || { fail "$library is not on this system"; continue; }
  package=
  for candidate in "$(readlink -f "$path")" "$path"; do
    package=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$package" ] && break
    package=$(dpkg -S "/usr$candidate" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$package" ] && break
  done
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "$library comes from $package, which Depends does not name" ;;
  esac
done

# ---- what a reader sees ------------------------------------------------------------------
description=$(field Description)
synopsis=$(head -1 <<< "$description")
[ ${#synopsis} -gt 10 ] && [ ${#synopsis} -le 80 ] || fail "the synopsis '$synopsis' is not a line of 11 to 80 characters"
[ "$(wc -l <<< "$description")" -ge 5 ] || fail "the description has no extended text"
grep -q '^License: Apache-2.0$' "$work/tree/usr/share/doc/quenlar/copyright" ||
  fail "the copyright file does not give License: Apache-2.0"

# ---- lintian --------------------------------------------------------------------------
# Exit status 0: no errors; 1: errors; anything else: lintian itself failed.
status=0
lintian --allow-root --fail-on error "$deb" > "$work/lintian" 2>&1 || status=$?
cat "$work/lintian"
case $status in
  0) ;;
  1) fail "lintian reports errors" ;;
  *) fail "lintian did not run (exit status $status)" ;;
esac

finish "package fields, Depends and licence as expected; lintian reports no errors"
