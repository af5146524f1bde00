#!/bin/sh
# Libraries that load on any x86-64 (or, built for it, 64-bit ARM) Linux with
# glibc 2.31 or later and nothing else installed: they export exactly their C names (check_exports.sh), their
# NEEDED entries name only the C library's own files, and no symbol they bind
# asks for a GLIBC_ version above 2.31. Each fault is named on its own line.
# usage: check_self_contained.sh LIBQUENLAR LIBBRINVALE
set -eu
here=$(dirname "$0")
newest_allowed=2.31
status=0
sh "$here/check_exports.sh" "$1" "$2" >/dev/null || { sh "$here/check_exports.sh" "$1" "$2" || true; status=1; }

for library in "$1" "$2"; do
  name=$(basename "$library")
  # The dynamic loader's own name is that of the library's architecture.
  case $(readelf -h "$library" | sed -n 's/^ *Machine: *//p') in
    AArch64) loader=ld-linux-aarch64.so.1 ;;
    *) loader=ld-linux-x86-64.so.2 ;;
  esac
  for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $needed in
      libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | "$loader") ;;
      *) echo "$name needs $needed"; status=1 ;;
    esac
  done
  versions=$(readelf -V "$library" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -uV)
  for version in $versions; do
    if [ "$(printf '%s\n%s\n' "$version" "$newest_allowed" | sort -V | tail -n 1)" != "$newest_allowed" ]; then
      symbols=$(objdump -T "$library" | awk -v v="(GLIBC_$version)" '$0 ~ v { print $NF }' | sort -u | tr '\n' ' ')
      echo "$name binds ${symbols}at GLIBC_$version, newer than $newest_allowed"; status=1
    fi
  done
  [ $status -eq 0 ] && echo "$name: NEEDED $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' '); GLIBC_ up to $(printf '%s\n' $versions | tail -n 1)"
done
exit $status
