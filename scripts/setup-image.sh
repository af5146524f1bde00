#!/bin/sh
# What making the container image needs beyond the Linux build: podman with the
# runc runtime and iptables (the network of the build's apt-get), file and
# dpkg-shlibdeps (dpkg-dev) for CPack's Debian package, and debootstrap for a
# base image made without a registry.
set -eu
here=$(dirname "$0")
"$here/setup.sh"
"$here/install-packages.sh" podman runc iptables file dpkg-dev debootstrap
