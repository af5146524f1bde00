#!/bin/sh
# quenlar-inspect(1), made by help2man from the program's own --help and
# --version, with each subcommand's --help (the subcommands as the overview
# lists them) in a section of its own; written gzip-compressed.
#
# usage: manual_page.sh QUENLAR_INSPECT OUT.1.gz
set -eu
tool=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include" "$out.tmp"' EXIT
{
  echo "[SUBCOMMANDS]"
  "$tool" --help | sed -n '/^subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' |
    while read -r subcommand; do
      printf '.SS %s\n.nf\n' "$subcommand"
      # Backslashes, and dots or quotes that would start a request, as text.
      "$tool" "$subcommand" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
      printf '.fi\n'
    done
} > "$include"
help2man --no-info --section 1 --include "$include" \
  --name "run jobs of the Quenlar disc inspection library on photographs" "$tool" > "$out.tmp"
gzip -9n < "$out.tmp" > "$out"
