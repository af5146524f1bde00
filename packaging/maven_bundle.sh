#!/usr/bin/env bash
# Writes the release's two Maven bundles into OUT from the artifacts in DIST
# and the Linux build BUILD (whose cache gives the version, the groupId and
# SOURCE_DATE_EPOCH):
#   quenlar-jna-VERSION-bundle.zip             GROUP/quenlar-jna/VERSION/ with
#       quenlar-jna-VERSION.pom (DIST's pom.xml), the jar, its sources and
#       javadoc jars: what Maven Central takes as one upload
#   quenlar-jna-VERSION-relocation-bundle.zip  quenlar/quenlar-jna/VERSION/ with
#       the relocation pom of the old coordinates, for the repository that
#       serves them
# Each holds its files in a Maven repository's layout (the group's dots as
# folders) and beside every file its .md5 and .sha1 (the hexadecimal digest
# alone, as repositories write them) and, given a key, its .asc: a detached
# ASCII-armoured OpenPGP signature.
#
# A signature is dated SOURCE_DATE_EPOCH, or the signing key's creation time
# when the key is younger: with one key, two builds of one commit write the
# same signatures (EdDSA and RSA signatures are deterministic). The key is
# one of the keyring in $GNUPGHOME (gpg's default when unset), named by its
# fingerprint or any name gpg takes; nothing of it is written anywhere else.
#
# usage: maven_bundle.sh [--key KEY] BUILD DIST OUT
set -euo pipefail
key=
if [ "${1:-}" = --key ]; then key=$2; shift 2; fi
[ $# -eq 3 ] || { echo "usage: maven_bundle.sh [--key KEY] BUILD DIST OUT" >&2; exit 2; }
build=$1 dist=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
die() { echo "maven_bundle.sh: $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION) group=$(cached QUENLAR_MAVEN_GROUP_ID)
SOURCE_DATE_EPOCH=$(cached QUENLAR_RELEASE_EPOCH)
[ -n "$version" ] && [ -n "$group" ] && [ -n "$SOURCE_DATE_EPOCH" ] ||
  die "$build/CMakeCache.txt lacks the version, QUENLAR_MAVEN_GROUP_ID or QUENLAR_RELEASE_EPOCH"
export SOURCE_DATE_EPOCH
artifact=quenlar-jna

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

if [ -n "$key" ]; then
  gpg=(gpg --batch --no-tty --quiet)
  # The creation times of the key's parts that can sign; a signature may not be
  # older than the part that makes it.
  created=$("${gpg[@]}" --with-colons --fixed-list-mode --list-secret-keys -- "$key" 2>/dev/null |
            awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s/ { print $6 }' | sort -n | tail -n 1) ||
    true
  [ -n "$created" ] || die "no secret key that can sign is named '$key' in ${GNUPGHOME:-~/.gnupg}"
  when=$(( created > SOURCE_DATE_EPOCH ? created : SOURCE_DATE_EPOCH ))
  # gpg takes a faked time equal to its clock's as no faked time at all, and
  # its clock then moves on while a large file is hashed: a key made this
  # very second signs only once that second is past.
  now=$(date +%s)
  if [ "$when" -ge "$now" ] && [ "$when" -le $((now + 1)) ]; then sleep $((when - now + 1)); fi
fi

# bundle ZIP GROUP POM [FILE...]: one bundle of quenlar-jna at the version.
bundle() {
  local zip=$1 group=$2 pom=$3 file
  shift 3
  rm -rf "$stage/layout"
  local folder=$stage/layout/${group//.//}/$artifact/$version
  mkdir -p "$folder"
  cp "$pom" "$folder/$artifact-$version.pom"
  [ $# -eq 0 ] || cp "$@" "$folder/"
  for file in "$folder"/*; do
    md5sum < "$file" | cut -d' ' -f1 > "$file.md5"
    sha1sum < "$file" | cut -d' ' -f1 > "$file.sha1"
    if [ -n "$key" ]; then
      "${gpg[@]}" --faked-system-time "$when!" --local-user "$key" --digest-algo SHA512 \
        --armor --detach-sign --output "$file.asc" "$file" 2>"$stage/gpg.log" ||
        { cat "$stage/gpg.log" >&2; die "gpg could not sign $(basename "$file") with '$key'"; }
    fi
  done
  local top=${group%%.*}
  /usr/bin/python3 "$here/reproducible_zip.py" "$zip" "$stage/layout/$top" "$top"
}

jar=$dist/$artifact-$version
bundle "$out/$artifact-$version-bundle.zip" "$group" "$dist/pom.xml" \
  "$jar.jar" "$jar-sources.jar" "$jar-javadoc.jar"
bundle "$out/$artifact-$version-relocation-bundle.zip" quenlar "$build/relocation-pom.xml"
