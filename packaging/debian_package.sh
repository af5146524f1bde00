#!/usr/bin/env bash
# Makes the Debian package quenlar_VERSION_amd64.deb with CPack from a Linux
# build that is already built, in BUILD/packages, and prints its path. CPack's
# output goes to BUILD/cpack.log, and to stderr when it fails. The package is the
# release's, byte for byte: made with umask 022 and SOURCE_DATE_EPOCH, the
# build's (the last commit's time) unless the caller sets it.
#
# usage: packaging/debian_package.sh BUILD
set -euo pipefail
build=$(readlink -f "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "debian_package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(sed -n 's/^QUENLAR_RELEASE_EPOCH:INTERNAL=//p' "$build/CMakeCache.txt")
  [ -n "$SOURCE_DATE_EPOCH" ] || { echo "debian_package.sh: no QUENLAR_RELEASE_EPOCH in $build/CMakeCache.txt" >&2; exit 1; }
  export SOURCE_DATE_EPOCH
fi
umask 022
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; exit 1; }
echo "$build/packages/quenlar_${version}_amd64.deb"
