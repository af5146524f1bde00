#!/usr/bin/env bash
# The release comparison on small releases made here: a jar, a pom, and a zip
# that holds the jar, packed by reproducible_zip.py. A release made again from
# files with other times, modes and creation order must compare as the same
# (that is the packer's part); each changed release below must fail, naming the
# file and the member the case expects.
#
# usage: compare_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pack=$here/../../../packaging/reproducible_zip.py
. "$here/../checks.sh" release-comparison
export SOURCE_DATE_EPOCH=1797834587

# make_release DIR [CHANGE]: the release in DIR; CHANGE is run in the tree
# of files before it is packed.
make_release() {
  local dir=$1 change=${2:-true} tree
  tree=$(mktemp -d "$work/tree-XXXXXX")
  mkdir -p "$tree/jar/META-INF" "$tree/jar/quenlar" "$tree/zip/top/share/java" "$dir"
  printf 'Manifest-Version: 1.0\n' > "$tree/jar/META-INF/MANIFEST.MF"
  printf 'class bytes\n' > "$tree/jar/quenlar/A.class"
  printf 'readme\n' > "$tree/zip/top/README.md"
  printf '<project/>\n' > "$dir/pom.xml"
  (cd "$tree" && eval "$change")
  /usr/bin/python3 "$pack" --jar "$dir/x.jar" "$tree/jar"
  cp "$dir/x.jar" "$tree/zip/top/share/java/"
  /usr/bin/python3 "$pack" --comment "fixture" "$dir/y.zip" "$tree/zip/top" .
  (cd "$dir" && sha256sum x.jar pom.xml y.zip > SHA256SUMS)
}
make_release "$work/a"

# name | change made in the tree before packing | change made in the release |
# lines the comparison must print, separated by ^
while IFS='|' read -r name before after expected; do
  make_release "$work/$name" "$before"
  (cd "$work/$name" && eval "$after")
  status=0
  output=$(bash "$here/compare.sh" "$work/a" "$work/$name" "$(mktemp -d "$work/report-XXXXXX")") || status=$?
  IFS='^' read -ra lines <<< "${expected//WORK/$work}"
  if [ "$name" = same ]; then
    [ "$status" -eq 0 ] || fail "$name: exit status $status: $output"
  else
    [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1: $output"
  fi
  for line in "${lines[@]}"; do
    grep -qxF -- "$line" <<< "$output" || fail "$name: no line '$line' in: $output"
  done
done <<'EOF_CASES'
same|touch -d 2001-02-03 jar/quenlar/A.class zip/top/README.md; chmod 664 zip/top/README.md; chmod 700 jar/quenlar||the two releases are the same: 4 files, bit for bit
readme|printf 'readme!\n' > zip/top/README.md||FAILED: the releases differ; first differing file: y.zip^  first differing member: y.zip!top/README.md
runnable|chmod +x zip/top/README.md||FAILED: the releases differ; first differing file: y.zip^  first differing member: y.zip!top/README.md
nested|printf 'other bytes\n' > jar/quenlar/A.class||FAILED: the releases differ; first differing file: x.jar^  first differing member: x.jar!quenlar/A.class^  also differs: y.zip
missing||rm pom.xml|FAILED: the releases differ; first differing file: pom.xml (only in WORK/a)
extra||echo > notes.txt|FAILED: the releases differ; first differing file: notes.txt (only in WORK/extra)
EOF_CASES
finish "the comparison passes the same release and names the first difference of each changed one"
