#!/usr/bin/env bash
# Makes a bare Debian root (debootstrap --variant=minbase) of one release,
# with the named packages and what they depend on installed from the same
# archive, and keeps it in a cache outside the checkout.  The archive is the
# one this machine's apt already uses (scripts/lib/apt-archive.sh).
#
# Usage: scripts/debian-root.sh SUITE [PACKAGE...]
#   Prints the cache entry's folder as the last line of stdout; the root is
#   its root/ subfolder.  Progress goes to
#   stderr.  On failure it prints one line naming the step that failed (its
#   full output stays in a log beside the cache entry) and exits non-zero.
#
# Cache: ${QUENLAR_ROOTS_CACHE:-/var/cache/quenlar-roots}/<key>/, where
# <key> hashes the suite, the sorted packages, the archive's URI, debootstrap's
# version and the digests of this script and of scripts/lib.  An entry counts
# only once its .complete stamp exists; one left half-made by a failed or
# killed run is wiped and made again by the next.
#
# Environment: QUENLAR_ROOTS_CACHE.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 SUITE [PACKAGE...]" >&2; exit 2; }
SUITE=$1; shift
PACKAGES=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//')
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
CACHE_ROOT="${QUENLAR_ROOTS_CACHE:-/var/cache/quenlar-roots}"
LOG_TAG="debian-root $SUITE"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
cache_stdout_to_fd3

sh "$SCRIPT_DIR/install-packages.sh" debootstrap >&2
MIRROR=$(debian_archive_uri)
[ -n "$MIRROR" ] || die "apt's sources name no archive serving $(host_release); cannot choose one for $SUITE"

cache_enter "$(printf 'suite=%s\npackages=%s\nmirror=%s\ndebootstrap=%s\n' \
    "$SUITE" "$PACKAGES" "$MIRROR" "$(pkgver debootstrap)"
    script_key_lines "$SCRIPT_PATH")"

ROOT="$PREFIX/root"
LOG="$CACHE_ROOT/$KEY.log"
: > "$LOG"
mounted=""
cleanup() {
    if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true; fi
}
trap cleanup EXIT

# run STEP COMMAND...: the command's output to the log; on failure one line
# naming the step and the log's last line.
run() {
    local step=$1; shift
    log "$step"
    if ! "$@" >>"$LOG" 2>&1; then
        die "$step failed: $(grep -v '^[[:space:]]*$' "$LOG" | tail -n 1) (full log: $LOG)"
    fi
}

run "debootstrap --variant=minbase $SUITE from $MIRROR" \
    debootstrap --variant=minbase "$SUITE" "$ROOT" "$MIRROR"
if [ -n "$PACKAGES" ]; then
    printf 'deb %s %s main\n' "$MIRROR" "$SUITE" > "$ROOT/etc/apt/sources.list"
    mount -t proc proc "$ROOT/proc"; mounted="$ROOT/proc"
    run "apt-get update in the $SUITE root" chroot "$ROOT" apt-get update -q
    # shellcheck disable=SC2086
    run "installing $PACKAGES in the $SUITE root" \
        chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends $PACKAGES
    run "apt-get clean in the $SUITE root" chroot "$ROOT" apt-get clean
    umount "$ROOT/proc"; mounted=""
    rm -rf "$ROOT"/var/lib/apt/lists/*
fi
cache_leave debian-root-key.txt
