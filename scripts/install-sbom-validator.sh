#!/usr/bin/env bash
# Installs the CycloneDX 1.6 schema validator of the release tests (the npm
# packages pinned by tests/release/sbom/package-lock.json: the schema as
# @cyclonedx/cyclonedx-library ships it, ajv and its formats) into a cache
# entry keyed by the lock file, and prints the entry's folder, whose
# node_modules holds them, as the last line. npm ci checks every package
# against the lock file's integrity hash and runs no install script; optional
# packages are left out. Node.js and npm come from Debian's packages when
# missing (the list sbom of scripts/packages.txt).
#
# Cache: ${QUENLAR_NPM_CACHE:-/var/cache/quenlar-npm}/<key>/ (lib/cache.sh),
# where <key> hashes the lock file and this script; npm's output is in
# <key>.log beside it.
set -euo pipefail
SCRIPT_PATH="$(readlink -f "${BASH_SOURCE[0]}")"
SCRIPT_DIR="$(dirname "$SCRIPT_PATH")"
packages=$SCRIPT_DIR/../tests/release/sbom
CACHE_ROOT=${QUENLAR_NPM_CACHE:-/var/cache/quenlar-npm}
LOG_TAG=install-sbom-validator
# shellcheck source=scripts/lib/log.sh
. "$SCRIPT_DIR/lib/log.sh"
# shellcheck source=scripts/lib/cache.sh
. "$SCRIPT_DIR/lib/cache.sh"

command -v npm >/dev/null 2>&1 || sh "$SCRIPT_DIR/install-packages.sh" sbom
cache_enter "$(printf 'package-lock-sha256=%s\n' "$(sha256sum "$packages/package-lock.json" | cut -d' ' -f1)"
    script_key_lines "$SCRIPT_PATH")"
cp "$packages/package.json" "$packages/package-lock.json" "$packages/.npmrc" "$PREFIX/"
(cd "$PREFIX" && npm ci --omit=optional --ignore-scripts --no-audit --no-fund) > "$CACHE_ROOT/$KEY.log" 2>&1 ||
    die "npm ci of tests/release/sbom/package-lock.json failed: $(failure_detail "$CACHE_ROOT/$KEY.log") (full log: $CACHE_ROOT/$KEY.log)"
cache_leave sbom-validator-key.txt
