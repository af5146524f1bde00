#!/usr/bin/env bash
# Builds the release a second time and compares it with DIST, made by `make
# dist` in SOURCE: from a second clone of SOURCE's commit in another folder,
# under another host name (a UTS namespace of its own), time zone, umask and
# locale, some minutes later. The third-party builds come from their caches
# (/var/cache/quenlar-*): only the project is built again, without its tests,
# which no artifact holds. The two releases must be the same bit for bit
# (compare.sh names the first differing file and shows it with diffoscope), and
# no file in them may name either build's folder or host.
#
# On success the second clone is removed; on failure it is kept and named.
#
# SIGNING_KEY is the key DIST's bundles were signed with (none: unsigned); the
# second build signs with it too, from the same GNUPGHOME, and must write the
# same signatures.
#
# usage: rebuild.sh SOURCE DIST [JOBS [SIGNING_KEY]]
set -euo pipefail
source_dir=$(readlink -f "$1") dist=$(readlink -f "$2") jobs=${3:-4} signing_key=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
second_host=quenlar-second-build

commit=$(git -C "$source_dir" rev-parse HEAD)
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
  echo "FAILED: $source_dir has changes that are not committed; a second clone of" \
       "$commit could not have them. Commit them, then make test-dist." >&2
  exit 1
fi

# DIST must come from this commit: its bill of materials carries the time the
# build took as SOURCE_DATE_EPOCH.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
expected=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
made=$(sed -n 's/^ *"timestamp": "\(.*\)",*$/\1/p' "$dist"/quenlar-*.cdx.json 2>/dev/null | head -n 1)
if [ "$made" != "$expected" ]; then
  echo "FAILED: $dist was made at SOURCE_DATE_EPOCH ${made:-(no bill of materials)}, not at" \
       "$expected of $commit: make dist first." >&2
  exit 1
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-second-build-XXXXXX")
clone=$root/a-second-clone-of-quenlar
git clone -q --no-checkout "$source_dir" "$clone"
git -C "$clone" checkout -q --detach "$commit"

build_second() {
  cd "$clone"
  umask 0027
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8
  make dist JOBS="$jobs" CONFIGURE_ARGS=-DQUENLAR_BUILD_TESTS=OFF SIGNING_KEY="$signing_key"
}
started=$(date +%s)
echo "second build of $commit in $clone"
if unshare --uts true 2>/dev/null; then
  export -f build_second
  export clone jobs second_host signing_key
  unshare --uts bash -c 'hostname "$second_host" && build_second' > "$root/build.log" 2>&1 ||
    { tail -n 40 "$root/build.log"; echo "FAILED: the second build (log: $root/build.log)"; exit 1; }
else
  second_host=$(hostname)
  echo "no UTS namespace here: the second build runs under the same host name"
  (build_second) > "$root/build.log" 2>&1 ||
    { tail -n 40 "$root/build.log"; echo "FAILED: the second build (log: $root/build.log)"; exit 1; }
fi
echo "second build took $(( $(date +%s) - started )) s"

status=0
mkdir "$root/report"
bash "$here/compare.sh" "$dist" "$clone/dist" "$root/report" || status=1

# Names that must not appear in any file of the release, at any depth: the two
# folders, and the second build's host name (this host's own may be too short
# a word to look for).
for artifact in "$clone"/dist/*; do
  /usr/bin/python3 "$here/members.py" --grep "$source_dir" --grep "$clone" \
    --grep "$second_host" "$artifact" || status=1
done

if [ "$status" -ne 0 ]; then
  echo "the second clone and its build are kept in $root"
  exit 1
fi
rm -rf "$root"
echo "the release was built twice, in $source_dir and in another clone, with the same bytes"
