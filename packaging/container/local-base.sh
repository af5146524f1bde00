#!/usr/bin/env bash
# Makes the base image NAME (docker.io/library/debian:bookworm-slim) without an
# image registry: a bare Debian 12 root (debootstrap --variant=minbase from the
# archive this machine's apt uses, cached by scripts/debian-root.sh) imported
# into podman's storage under that name. It stands in for Debian's own slim
# image: the same release and packages of priority required, but with the
# documentation, manual pages and locales that the slim image leaves out.
#
# usage: packaging/container/local-base.sh NAME
# Environment: PODMAN, the podman command (default "podman").
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 NAME" >&2; exit 2; }
name=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
read -r -a podman <<< "${PODMAN:-podman}"
entry=$(bash "$source_dir/scripts/debian-root.sh" bookworm | tail -n 1)
# The root's device nodes, /proc and /sys stay out: the runtime makes its own.
tar -C "$entry/root" --numeric-owner --exclude=./dev/* --exclude=./proc/* --exclude=./sys/* -cf - . |
  "${podman[@]}" import --quiet --change 'CMD ["bash"]' - "$name" >/dev/null
echo "local-base.sh: $name made from $entry/root" >&2
