#!/usr/bin/env bash
# Compares two folders of release artifacts, made by two builds of one commit,
# byte for byte. Every artifact of either folder is taken in the order of the
# first folder's SHA256SUMS (then any other file, by name). When one differs or
# is missing, it names the first such file and, for an archive, its first
# differing member, then shows where the two differ with diffoscope, and exits
# 1. diffoscope's whole report is kept in REPORT_DIR (default: a temporary
# folder; removed when the two are the same) and its first lines are printed.
#
# usage: compare.sh DIST_A DIST_B [REPORT_DIR]
set -euo pipefail
a=$(readlink -f "$1") b=$(readlink -f "$2")
report_dir=${3:-$(mktemp -d "${TMPDIR:-/tmp}/quenlar-release-diff-XXXXXX")}
here=$(cd "$(dirname "$0")" && pwd)

{
  [ -f "$a/SHA256SUMS" ] && awk '{ sub(/^\*/, "", $2); print $2 }' "$a/SHA256SUMS"
  (cd "$a" && ls -1A; cd "$b" && ls -1A) | LC_ALL=C sort -u
} | awk '!seen[$0]++' > "$report_dir/files"

differing=()
while read -r file; do
  if [ ! -e "$a/$file" ] || [ ! -e "$b/$file" ]; then
    differing+=("$file (only in $( [ -e "$a/$file" ] && echo "$a" || echo "$b"))")
  elif ! cmp -s "$a/$file" "$b/$file"; then
    differing+=("$file")
  fi
done < "$report_dir/files"

if [ ${#differing[@]} -eq 0 ]; then
  echo "the two releases are the same: $(wc -l < "$report_dir/files") files, bit for bit"
  rm -rf "$report_dir"
  exit 0
fi

first=${differing[0]}
echo "FAILED: the releases differ; first differing file: $first"
also_differ() {
  if [ ${#differing[@]} -gt 1 ]; then printf '  also differs: %s\n' "${differing[@]:1}"; fi
}
[ -e "$a/$first" ] && [ -e "$b/$first" ] || { also_differ; exit 1; }

# The first member whose bytes, mode, owner or time differ, taken as deep as it
# goes: an archive inside the artifact differs whenever one of its members does.
/usr/bin/python3 "$here/members.py" "$a/$first" > "$report_dir/members-a"
/usr/bin/python3 "$here/members.py" "$b/$first" > "$report_dir/members-b"
member=$({ diff "$report_dir/members-a" "$report_dir/members-b" || true; } |
         sed -n 's/^[<>] [^ ]* [^ ]* [^ ]* [^ ]* //p' | awk '!seen[$0]++' |
         awk '{ name[NR] = $0 }
              END { for (i = 1; i <= NR; i++) {
                      inner = 0
                      for (j = 1; j <= NR; j++) if (index(name[j], name[i] "!") == 1) inner = 1
                      if (!inner) { print name[i]; exit } } }')
if [ -n "$member" ]; then echo "  first differing member: $member"; fi
also_differ

if command -v diffoscope >/dev/null 2>&1; then
  echo "diffoscope $first (whole report: $report_dir/diffoscope.txt):"
  timeout 900 diffoscope --no-progress --text "$report_dir/diffoscope.txt" \
    "$a/$first" "$b/$first" >/dev/null 2>&1 || true
  head -n 120 "$report_dir/diffoscope.txt"
else
  echo "diffoscope is not installed: no report of where $first differs"
fi
exit 1
