# shellcheck shell=bash disable=SC2034  # its variables are read by the calling scripts
# A cache of build results outside the checkout, one folder per key: the
# third-party builds (build-opencv-*.sh) and the Debian roots (debian-root.sh).
# Source it from bash after lib/log.sh, with CACHE_ROOT set to the calling
# script's cache folder.  Sourcing it sends stdout to stderr: the entry's
# folder, the script's last line, goes to the real stdout, kept as fd 3.
#
#   pkgver PKG               installed version of a binary package, or "none"
#   script_key_lines SCRIPT [LIB...]
#                            the digests of SCRIPT and of the pieces of
#                            scripts/lib it uses (this file and log.sh, and
#                            each named LIB there), for a key
#   cache_enter KEY_TEXT     sets KEY, PREFIX, STAMP, BUILD_ROOT; on a cache hit
#                            prints the prefix and exits; otherwise takes the
#                            key's lock and leaves PREFIX and BUILD_ROOT empty
#   cache_leave KEY_FILE     records KEY_TEXT in PREFIX/KEY_FILE, removes the
#                            build trees (kept with KEEP_BUILD=1), writes the
#                            .complete stamp and prints the prefix
#
# A prefix <CACHE_ROOT>/<KEY> counts as complete only once its .complete stamp
# exists; an incomplete one is wiped and rebuilt.  KEY is the first 16 hex
# digits of the SHA-256 of KEY_TEXT, which the caller composes from everything
# the build depends on: its inputs' versions, its compiler, script_key_lines.

: "${CACHE_ROOT:?set CACHE_ROOT before sourcing cache.sh}"
CACHE_LIB_DIR="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")"
exec 3>&1 1>&2

pkgver() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }

# The calling script's digest and one digest of the shared pieces it sources
# (LIB... are names in this folder), in name order: a change to a piece that a
# build does not use leaves its cache entries valid.
script_key_lines() {
    local script=$1 pieces
    shift
    pieces=$(printf '%s\n' log.sh cache.sh "$@" | sort -u | sed "s,^,$CACHE_LIB_DIR/,")
    printf 'script-sha256=%s\n' "$(sha256sum "$script" | cut -d' ' -f1)"
    # shellcheck disable=SC2086  # one path a line, no spaces in them
    printf 'script-lib-sha256=%s\n' "$(cat $pieces | sha256sum | cut -d' ' -f1)"
}

cache_enter() {
    KEY_TEXT=$1
    KEY=$(printf '%s\n' "$KEY_TEXT" | sha256sum | cut -c1-16)
    PREFIX="$CACHE_ROOT/$KEY"
    STAMP="$PREFIX/.complete"
    BUILD_ROOT="$CACHE_ROOT/build/$KEY"
    if [ -f "$STAMP" ]; then
        log "cache hit: $PREFIX"
        printf '%s\n' "$PREFIX" >&3
        exit 0
    fi
    # One builder per key at a time; a second caller waits, then reuses.
    mkdir -p "$CACHE_ROOT"
    exec 9>"$CACHE_ROOT/.lock-$KEY"
    if ! flock -n 9; then
        log "waiting for another run that is building $PREFIX"
        flock 9
    fi
    if [ -f "$STAMP" ]; then
        log "cache hit after waiting: $PREFIX"
        printf '%s\n' "$PREFIX" >&3
        exit 0
    fi
    log "cache miss: building into $PREFIX (key $KEY${JOBS:+, $JOBS jobs})"
    printf '%s\n' "$KEY_TEXT" | sed 's/^/  /' >&2
    rm -rf "$PREFIX" "$BUILD_ROOT"
    mkdir -p "$PREFIX" "$BUILD_ROOT"
    CACHE_T0=$(date +%s)
}

cache_leave() {
    local key_file=$1
    printf '%s\n' "$KEY_TEXT" > "$PREFIX/$key_file"
    if [ "${KEEP_BUILD:-0}" = 1 ]; then
        log "build trees kept in $BUILD_ROOT"
    else
        rm -rf "$BUILD_ROOT"
    fi
    touch "$STAMP"
    log "done in $(( $(date +%s) - CACHE_T0 )) s: $PREFIX"
    printf '%s\n' "$PREFIX" >&3
}
