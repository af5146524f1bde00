#!/usr/bin/env bash
# Fetches Debian source packages, Debian's patches applied, into the shared
# source cache that the third-party builds use, through the scripts' own apt
# configuration (the machine's apt is not changed), and prints each
# "PACKAGE=VERSION TREE" on stdout.  Fetching them before the builds is never
# needed: each build fetches what it misses.
#
# usage: scripts/fetch-sources.sh PACKAGE...
# Environment: QUENLAR_SOURCES_CACHE (default /var/cache/quenlar-sources).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PACKAGE..." >&2; exit 2; }
SCRIPT_DIR="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")"
LOG_TAG="fetch-sources"
CACHE_ROOT="${QUENLAR_SOURCES_CACHE:-/var/cache/quenlar-sources}"
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/debian-sources.sh
. "$SCRIPT_DIR/lib/debian-sources.sh"
fetch_sources "$@" >&2
for package in "$@"; do
    printf '%s=%s %s\n' "$package" "${SRC_VER[$package]}" "$(readlink -f "${SRC_DIR[$package]}")"
done
