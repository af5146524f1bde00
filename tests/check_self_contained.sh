#!/bin/sh
# Libraries that load on any x86-64 (or, built for it, 64-bit ARM) Linux with
# glibc 2.31 or later and nothing else installed, and under musl's loader: they export exactly their C names (check_exports.sh), their
# NEEDED entries name only the C library's own files (not glibc's loader,
# which musl cannot stand in for), no symbol they bind asks for a GLIBC_
# version above 2.31, and every symbol they need bound is the C library's (a
# GLIBC_ version names it) but the two that glibc's loader defines and every
# loader or C library has: __tls_get_addr (x86-64) and __stack_chk_guard
# (arm64). (The link leaves symbols undefined for these; this is its check.)
# Each fault is named on its own line.
# usage: check_self_contained.sh LIBQUENLAR LIBBRINVALE
set -eu
here=$(dirname "$0")
newest_allowed=2.31
status=0
sh "$here/check_exports.sh" "$1" "$2" >/dev/null || { sh "$here/check_exports.sh" "$1" "$2" || true; status=1; }

for library in "$1" "$2"; do
  name=$(basename "$library")
  for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $needed in
      libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2) ;;
      *) echo "$name needs $needed"; status=1 ;;
    esac
  done
  unbound=$(nm -D --undefined-only "$library" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' |
            grep -vxE '__tls_get_addr|__stack_chk_guard' | tr '\n' ' ')
  [ -z "$unbound" ] || { echo "$name needs ${unbound}from no C library"; status=1; }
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
