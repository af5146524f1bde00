#!/usr/bin/env bash
# The third-party builds' source packages on a fresh machine: in a mount
# namespace of this test's own, /etc/apt, apt's package lists and its cache
# are replaced by those of a fresh Debian machine (one deb822 file of binary
# entries with Signed-By, no source entries, no lists), and one source package
# is fetched through scripts/fetch-sources.sh, as every build fetches them:
#   - on the pristine configuration: the fetch works, and /etc/apt and the
#     lists are byte for byte what they were;
#   - with the source list that release 1.1 wrote (one-line deb-src entries
#     without Signed-By, which make apt refuse every list): it is removed, the
#     fetch works, and the rest is unchanged.
# The machine's own /etc/apt and lists are checked unchanged too.
#
# usage: fresh_machine_apt_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(readlink -f "$1")
. "$(dirname "$0")/checks.sh" fresh-apt
package=zlib

# Everything under the given folders, with modes and contents.
snapshot() {
  local dir
  for dir in "$@"; do
    find "$dir" -printf '%y %m %p -> %l\n' | sort
    find "$dir" -type f -print0 | sort -z | xargs -0r sha256sum
  done
}

# The binary entries of a fresh machine, for the archive this machine uses.
uri=$(bash -c '. "$1/scripts/lib/apt-archive.sh" && debian_archive_uri' uri "$source_dir")
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -n "$uri" ] || { echo "FAILED: this machine's apt names no archive for $release"; exit 1; }
[ -f "$keyring" ] || { echo "FAILED: no $keyring"; exit 1; }

snapshot /etc/apt /var/lib/apt/lists > "$work/machine-before"

# run_case NAME OLD_LIST: a fresh configuration, with release 1.1's source list
# when OLD_LIST is 1; writes NAME.out, NAME.err, NAME.before, NAME.after.
run_case() {
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --mount --propagation private bash -euc '
    source_dir=$1 work=$2 name=$3 old_list=$4 uri=$5 release=$6 keyring=$7 package=$8
    mount -t tmpfs -o mode=755 tmpfs /etc/apt
    mount -t tmpfs -o mode=755 tmpfs /var/lib/apt/lists
    mount -t tmpfs -o mode=755 tmpfs /var/cache/apt
    mkdir -p /etc/apt/sources.list.d /etc/apt/apt.conf.d /etc/apt/preferences.d \
      /etc/apt/trusted.gpg.d /etc/apt/auth.conf.d /var/lib/apt/lists/partial /var/cache/apt/archives/partial
    printf "Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n" \
      "$uri" "$release" "$release" "$keyring" > /etc/apt/sources.list.d/debian.sources
    if [ "$old_list" = 1 ]; then
      printf "deb-src %s %s main\ndeb-src %s %s-updates main\n" "$uri" "$release" "$uri" "$release" \
        > /etc/apt/sources.list.d/quenlar-deb-src.list
    fi
    . "$0"
    snapshot /etc/apt /var/lib/apt/lists > "$work/$name.before"
    status=0
    QUENLAR_SOURCES_CACHE=$work/$name-sources bash "$source_dir/scripts/fetch-sources.sh" "$package" \
      > "$work/$name.out" 2> "$work/$name.err" || status=$?
    snapshot /etc/apt /var/lib/apt/lists > "$work/$name.after"
    echo "$status" > "$work/$name.status"
  ' "$work/snapshot.sh" "$source_dir" "$work" "$1" "$2" "$uri" "$release" "$keyring" "$package"
}
declare -f snapshot > "$work/snapshot.sh"

# fetched NAME: the fetch of NAME succeeded and printed an unpacked tree.
fetched() {
  local name=$1 tree
  if [ "$(cat "$work/$name.status")" != 0 ]; then
    fail "$name: the fetch failed: $(tail -n 1 "$work/$name.err")"
    return
  fi
  tree=$(sed -n "s/^$package=[^ ]* //p" "$work/$name.out")
  [ -n "$tree" ] && [ -f "$tree/debian/control" ] ||
    fail "$name: no unpacked source tree of $package printed: $(cat "$work/$name.out")"
}

run_case pristine 0
fetched pristine
cmp -s "$work/pristine.before" "$work/pristine.after" ||
  fail "pristine: /etc/apt or the lists changed: $(diff "$work/pristine.before" "$work/pristine.after" | head -n 5)"

run_case release-1.1-list 1
fetched release-1.1-list
grep -q 'quenlar-deb-src.list' "$work/release-1.1-list.after" &&
  fail "release-1.1-list: /etc/apt/sources.list.d/quenlar-deb-src.list is still there"
grep -v 'quenlar-deb-src.list' "$work/release-1.1-list.before" > "$work/release-1.1-list.expected"
cmp -s "$work/release-1.1-list.expected" "$work/release-1.1-list.after" ||
  fail "release-1.1-list: more than the old source list changed: $(diff "$work/release-1.1-list.expected" "$work/release-1.1-list.after" | head -n 5)"
grep -q 'removing /etc/apt/sources.list.d/quenlar-deb-src.list' "$work/release-1.1-list.err" ||
  fail "release-1.1-list: the removal was not said on stderr"

snapshot /etc/apt /var/lib/apt/lists > "$work/machine-after"
cmp -s "$work/machine-before" "$work/machine-after" ||
  fail "the machine's own /etc/apt or lists changed: $(diff "$work/machine-before" "$work/machine-after" | head -n 5)"

finish "a source package fetched on a fresh machine's apt, with and without release 1.1's source list; apt left as it was"
