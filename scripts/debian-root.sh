#!/usr/bin/env bash
# Makes a bare Debian root (debootstrap --variant=minbase) of one release,
# with the named packages and what they depend on installed from the same
# archive, and keeps it in a cache outside the checkout.  The archive is the
# one this machine's apt already uses (scripts/lib/apt-archive.sh).
#
# Usage: scripts/debian-root.sh [--arch ARCH] [--without PACKAGE]... SUITE [PACKAGE...]
#   Prints the cache entry's folder as the last line of stdout; the root is
#   its root/ subfolder.  --arch makes a root of another Debian architecture
#   (arm64 on this x86-64 machine) without running any of its programs: the
#   packages, the named ones and what they depend on, are downloaded by
#   debootstrap --foreign and unpacked, never configured (no maintainer
#   script runs, so no emulator is needed to make it); the one step of the
#   configuration a program run in it needs, the java command of
#   update-alternatives, is made here.  Such a root takes no --without, and its
#   programs run under an emulator (in_debian_root --emulator).  --without removes a package the root would have
#   (dpkg --purge --force-depends), to prove that something runs without it;
#   apt may not work in such a root any more.  Progress goes to
#   stderr.  On failure it prints one line naming the step that failed (its
#   full output stays in a log beside the cache entry) and exits non-zero.
#
# Cache: ${QUENLAR_ROOTS_CACHE:-/var/cache/quenlar-roots}/<key>/, where
# <key> hashes the suite, the architecture when it is not the machine's, the
# sorted packages, those removed, the archive's
# URI, debootstrap's version and the digests of this script and of the pieces
# of scripts/lib it uses.  An entry counts
# only once its .complete stamp exists; one left half-made by a failed or
# killed run is wiped and made again by the next.  A root of the machine's
# architecture starts as a copy of the suite's bare minbase root, made once
# for all of them and kept in the same cache as an entry of its own, under the
# same rules (its key: everything above but the architecture and the
# packages; a root's key names its base's).  The packages are then installed
# into the copy; the base itself is never changed.
#
# Environment: QUENLAR_ROOTS_CACHE.
set -euo pipefail

usage="usage: $0 [--arch ARCH] [--without PACKAGE]... SUITE [PACKAGE...]"
without=()
ARCH=$(dpkg --print-architecture)
while [ $# -gt 0 ]; do
    case $1 in
        --arch) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; ARCH=$2; shift 2 ;;
        --without) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; without+=("$2"); shift 2 ;;
        -*) echo "$usage" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
SUITE=$1; shift
sorted_words() { printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
PACKAGES=$(sorted_words "$@")
WITHOUT=$(sorted_words "${without[@]}")
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_ROOTS_CACHE:-/var/cache/quenlar-roots}"
LOG_TAG="debian-root $SUITE"
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"
# shellcheck source=scripts/lib/apt-archive.sh
. "$SCRIPT_DIR/lib/apt-archive.sh"
# shellcheck source=scripts/lib/debian-chroot.sh
. "$SCRIPT_DIR/lib/debian-chroot.sh"

sh "$SCRIPT_DIR/install-packages.sh" roots >&2
MIRROR=$(debian_archive_uri)
[ -n "$MIRROR" ] || die "apt's sources name no archive serving $(host_release); cannot choose one for $SUITE"

FOREIGN=""
[ "$ARCH" = "$(dpkg --print-architecture)" ] || FOREIGN=$ARCH
[ -z "$FOREIGN" ] || [ -z "$WITHOUT" ] || die "a root of another architecture ($ARCH) takes no --without"
BASE_KEY_TEXT="$(printf 'minbase=%s\nmirror=%s\ndebootstrap=%s\n' "$SUITE" "$MIRROR" "$(pkgver debootstrap)"
    script_key_lines "$SCRIPT_PATH" apt-archive.sh debian-chroot.sh)"
cache_enter "$(printf 'suite=%s\n' "$SUITE"
    if [ -n "$FOREIGN" ]; then
        printf 'arch=%s\n' "$FOREIGN"
    else
        printf 'base=%s\n' "$(printf '%s\n' "$BASE_KEY_TEXT" | sha256sum | cut -c1-16)"
    fi
    printf 'packages=%s\nwithout=%s\nmirror=%s\ndebootstrap=%s\n' \
    "$PACKAGES" "$WITHOUT" "$MIRROR" "$(pkgver debootstrap)"
    script_key_lines "$SCRIPT_PATH" apt-archive.sh debian-chroot.sh)"

ROOT="$PREFIX/root"
LOG="$CACHE_ROOT/$KEY.log"
: > "$LOG"
# run STEP COMMAND...: the command's output to the log; on failure one line
# naming the step and the log's last line.
run() {
    local step=$1; shift
    log "$step"
    if ! "$@" >>"$LOG" 2>&1; then
        die "$step failed: $(failure_detail "$LOG") (full log: $LOG)"
    fi
}

if [ -n "$FOREIGN" ]; then
    # debootstrap's first stage unpacks only the essential packages; every
    # other one it downloaded is unpacked the same way here (through the
    # root's merged /usr links), in name order.
    run "debootstrap --foreign --arch=$ARCH --variant=minbase $SUITE from $MIRROR" \
        debootstrap --foreign --arch="$ARCH" --variant=minbase ${PACKAGES:+--include="${PACKAGES// /,}"} \
        "$SUITE" "$ROOT" "$MIRROR"
    unpack_all() {
        local deb
        for deb in "$ROOT"/var/cache/apt/archives/*.deb; do
            dpkg-deb --fsys-tarfile "$deb" | tar --keep-directory-symlink -xf - -C "$ROOT" || return 1
        done
    }
    run "unpacking the $ARCH packages into the $SUITE root" unpack_all
    rm -rf "$ROOT"/var/cache/apt/archives/*.deb "$ROOT/debootstrap"
    # The first stage links proc to the host's /proc; in_debian_root mounts
    # one of its own there, and binds folders under /mnt.
    rm -f "$ROOT/proc"
    mkdir -p "$ROOT/proc" "$ROOT/mnt"
    # The newest JRE unpacked (a dependency may bring Debian's default one
    # too), in a root that has one.
    if [ -d "$ROOT/usr/lib/jvm" ]; then
        java=$(find "$ROOT/usr/lib/jvm" -path '*/bin/java' | sort -V | tail -n 1)
        if [ -n "$java" ]; then ln -sfn "${java#"$ROOT"}" "$ROOT/usr/bin/java"; fi
    fi
    cache_leave debian-root-key.txt
    exit 0
fi
# base_entry: the suite's bare minbase root, from the cache or made into it,
# in a subshell of its own (cache_enter and die end it, not this script);
# prints its entry's folder.  On failure its one line names the step, and
# this script stops without a second one.
base_entry() (
    set -e
    cache_enter "$BASE_KEY_TEXT"
    LOG="$CACHE_ROOT/$KEY.log"
    : > "$LOG"
    run "debootstrap --variant=minbase $SUITE from $MIRROR" \
        debootstrap --variant=minbase "$SUITE" "$PREFIX/root" "$MIRROR"
    cache_leave debian-root-key.txt
)
BASE=$(base_entry 3>&1 1>&2)
# The copy keeps the lists debootstrap fetched; apt-get update below only
# brings them up to date with the archive.
run "copying the $SUITE base root $BASE/root" cp -a --reflink=auto "$BASE/root" "$ROOT"
if [ -n "$PACKAGES" ]; then
    printf 'deb %s %s main\n' "$MIRROR" "$SUITE" > "$ROOT/etc/apt/sources.list"
    run "apt-get update in the $SUITE root" in_debian_root "$ROOT" -- apt-get update -q
    # shellcheck disable=SC2086
    run "installing $PACKAGES in the $SUITE root" \
        in_debian_root "$ROOT" --env DEBIAN_FRONTEND=noninteractive -- \
        apt-get install -y -q --no-install-recommends $PACKAGES
    run "apt-get clean in the $SUITE root" in_debian_root "$ROOT" -- apt-get clean
    rm -rf "$ROOT"/var/lib/apt/lists/*
fi
if [ -n "$WITHOUT" ]; then
    # shellcheck disable=SC2086
    run "removing $WITHOUT from the $SUITE root" \
        in_debian_root "$ROOT" -- dpkg --purge --force-depends $WITHOUT
fi
cache_leave debian-root-key.txt
