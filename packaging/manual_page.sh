#!/bin/sh
# quenlar-inspect(1), made by help2man from the program's own --help (with its
# examples and exit status) and --version, with each subcommand's --help (the
# subcommands as the overview lists them, each with its examples) in a section
# of its own and every reason with its remedy from --reasons; written
# gzip-compressed. Nothing in it is written twice: it is the program's own text.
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
  echo "[REASONS]"
  "$tool" --reasons | sed 1d | while IFS= read -r line; do
    case $line in
      "      what to do:"*) printf '.br\n%s\n' "${line#      }" ;;
      "      "*) printf '%s\n' "${line#      }" ;;
      *) printf '.TP\n.B %s\n' "${line#  }" ;;
    esac
  done | sed -e 's/\\/\\e/g'
} > "$include"
help2man --no-info --section 1 --include "$include" \
  --name "run jobs of the Quenlar disc inspection library on photographs" "$tool" > "$out.tmp"
gzip -9n < "$out.tmp" > "$out"
