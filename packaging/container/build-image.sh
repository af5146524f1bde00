#!/usr/bin/env bash
# Builds the container image quenlar-inspect:VERSION from the Containerfile
# beside this script and the Debian package that CPack makes from the Linux
# build, and writes it to DIST/quenlar-inspect-VERSION.oci.tar, an OCI archive
# (podman load -i FILE; skopeo copy oci-archive:FILE docker://REGISTRY/NAME:TAG).
# Prints the archive's name, size in bytes and SHA-256.
#
# usage: packaging/container/build-image.sh BUILD DIST
#
# Environment:
#   PODMAN       the podman command, default "podman" (for example
#                "podman --runtime runc" where crun cannot set resource limits)
#   IMAGE_BASE   where the base debian:bookworm-slim comes from: "registry"
#                (the default: podman's storage, pulled when missing) or
#                "debootstrap" (when the storage lacks it, made from Debian's
#                archive with debootstrap, see local-base.sh; for machines that
#                reach no image registry)
#   QUENLAR_SOURCE_URL  the image's org.opencontainers.image.source label
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD DIST" >&2; exit 2; }
build=$(readlink -f "$1")
dist=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
read -r -a podman <<< "${PODMAN:-podman}"
base=docker.io/library/debian:bookworm-slim
source_url=${QUENLAR_SOURCE_URL:-https://quenlar.invalid/quenlar.git}

deb=$(bash "$source_dir/packaging/debian_package.sh" "$build")
version=$(dpkg-deb -f "$deb" Version)
image=quenlar-inspect:$version
archive=quenlar-inspect-$version.oci.tar

case ${IMAGE_BASE:-registry} in
  registry) ;;
  debootstrap)
    "${podman[@]}" image exists "$base" || PODMAN="${PODMAN:-podman}" bash "$here/local-base.sh" "$base" ;;
  *) echo "build-image.sh: IMAGE_BASE is '$IMAGE_BASE', not registry or debootstrap" >&2; exit 2 ;;
esac

context=$(mktemp -d)
trap 'rm -rf "$context"' EXIT
cp "$here/Containerfile" "$deb" "$context/"
revision=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null || true)
"${podman[@]}" build --pull=missing --file "$context/Containerfile" --tag "$image" \
  --build-arg VERSION="$version" --build-arg SOURCE="$source_url" --build-arg REVISION="$revision" \
  "$context" >&2

mkdir -p "$dist"
rm -f "$dist/$archive"
"${podman[@]}" save --quiet --format oci-archive --output "$dist/$archive" "$image"
printf '%-40s %10s  %s\n' "$archive" "$(stat -c %s "$dist/$archive")" \
  "$(sha256sum "$dist/$archive" | cut -d' ' -f1)"
