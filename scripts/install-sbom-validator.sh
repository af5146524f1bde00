#!/usr/bin/env bash
# Installs the CycloneDX 1.5 schema validator of the release tests (the npm
# packages pinned by tests/release/sbom/package-lock.json: the schema as
# @cyclonedx/cyclonedx-library ships it, ajv and its formats) into a cache
# folder keyed by the lock file, and prints the node_modules folder as the last
# line. npm ci checks every package against the lock file's integrity hash and
# runs no install script; optional packages are left out. Node.js and npm come
# from Debian's packages when missing (the list sbom of scripts/packages.txt).
#
# Cache: ${QUENLAR_NPM_CACHE:-/var/cache/quenlar-npm}/<key>/, where <key> is the
# first 16 hex digits of the lock file's SHA-256. An entry counts only once its
# .complete stamp exists; an incomplete one is removed and made again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$here/../tests/release/sbom
cache_root=${QUENLAR_NPM_CACHE:-/var/cache/quenlar-npm}

die() { echo "install-sbom-validator: $*" >&2; exit 1; }

command -v npm >/dev/null 2>&1 || sh "$here/install-packages.sh" sbom
key=$(sha256sum "$packages/package-lock.json" | cut -c1-16)
entry=$cache_root/$key
mkdir -p "$cache_root"
exec 9> "$cache_root/$key.lock"
flock 9
if [ ! -f "$entry/.complete" ]; then
  rm -rf "$entry"
  mkdir -p "$entry"
  cp "$packages/package.json" "$packages/package-lock.json" "$packages/.npmrc" "$entry/"
  (cd "$entry" && npm ci --omit=optional --ignore-scripts --no-audit --no-fund) > "$entry.log" 2>&1 ||
    { rm -rf "$entry"; die "npm ci of tests/release/sbom/package-lock.json failed (log: $entry.log)"; }
  touch "$entry/.complete"
fi
echo "$entry/node_modules"
