#!/usr/bin/env bash
# A Debian root or a third-party build that cannot be made stops with one line
# naming the step that failed, and leaves nothing in its cache that a later
# run would take as complete. The fault: the cache on a full disk (a 2 MiB
# tmpfs, mounted in a mount namespace of this test's own, so that it goes when
# the test ends), which holds the shared source packages too.  Their apt
# configuration and lists, some tens of megabytes, are bound in from a folder
# of the test's own: apt's download of an index hangs on a full disk instead of
# failing.  A root of this machine's architecture is a copy of its suite's
# bare base root: on the full disk either the base cannot be made, or, with a
# complete base already in the cache (the machine's own, bound in read-only),
# its copy cannot.
#
# usage: cache_build_faults_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(readlink -f "$1")
. "$(dirname "$0")/checks.sh" cache-faults

# The machine's complete base root of bookworm (made first if it is not).
entry=$(bash "$source_dir/scripts/debian-root.sh" bookworm | tail -n 1)
bookworm_base=$(dirname "$entry")/$(sed -n 's/^base=//p' "$entry/debian-root-key.txt")
[ -f "$bookworm_base/.complete" ] || { fail "the bookworm root $entry names no complete base: $bookworm_base"; finish; }

# NAME|CACHE VARIABLE|STEP THE LINE NAMES|COMMAND|CACHE ENTRY BOUND IN
cases=(
  "bare root, its base not made|QUENLAR_ROOTS_CACHE|debootstrap --variant=minbase bookworm|bash $source_dir/scripts/debian-root.sh bookworm|"
  "root with packages, its base not made|QUENLAR_ROOTS_CACHE|debootstrap --variant=minbase bullseye|bash $source_dir/scripts/debian-root.sh bullseye libjna-java|"
  "bare root, its complete base not copied|QUENLAR_ROOTS_CACHE|copying the bookworm base root|bash $source_dir/scripts/debian-root.sh bookworm|$bookworm_base"
  "arm64 root, unpacked|QUENLAR_ROOTS_CACHE|debootstrap --foreign --arch=arm64 --variant=minbase bullseye|bash $source_dir/scripts/debian-root.sh --arch arm64 bullseye libjna-java|"
  "static OpenCV of the natives|QUENLAR_NATIVES_CACHE|fetching source opencv=|bash $source_dir/scripts/build-opencv-natives.sh|"
)
mkdir -p "$work/apt-index"
for row in "${cases[@]}"; do
  IFS='|' read -r name variable step command bound <<<"$row"
  cache=$work/${variable,,}
  mkdir -p "$cache"
  # shellcheck disable=SC2016,SC2086  # expanded by the inner shell; the command is words
  if unshare --mount --propagation private bash -c '
      cache=$1 out=$2 index=$3 bound=$4; shift 4
      mount -t tmpfs -o size=2m tmpfs "$cache"
      mkdir -p "$cache/sources/apt"
      mount --bind "$index" "$cache/sources/apt"
      prune=()
      if [ -n "$bound" ]; then
        mkdir "$cache/${bound##*/}"
        mount --bind "$bound" "$cache/${bound##*/}"
        mount -o remount,bind,ro "$cache/${bound##*/}"
        prune=(-path "$cache/${bound##*/}" -prune -o)
      fi
      status=0
      "$@" > "$out.stdout" 2> "$out.stderr" || status=$?
      find "$cache" "${prune[@]}" -name .complete -print > "$out.complete"
      exit $status' faults "$cache" "$work/$variable" "$work/apt-index" "$bound" \
      env "$variable=$cache" QUENLAR_SOURCES_CACHE="$cache/sources" $command; then
    fail "$name: made with its cache on a full disk"
    continue
  fi
  last=$(tail -n 1 "$work/$variable.stderr")
  case $last in
    "["*"] error: $step"*" failed"*) ;;
    *) fail "$name: the last line does not name the step '$step': $last" ;;
  esac
  errors=$(grep -c '] error: ' "$work/$variable.stderr" || true)
  [ "$errors" -eq 1 ] ||
    fail "$name: $errors error lines instead of one: $(grep '] error: ' "$work/$variable.stderr")"
  [ ! -s "$work/$variable.complete" ] || fail "$name: a cache entry counts as complete: $(cat "$work/$variable.complete")"
done

finish "the roots, their bases and a third-party build on a full disk each stop with one line naming the step, and leave no complete entry"
