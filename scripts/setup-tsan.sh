#!/bin/sh
# What the ThreadSanitizer run needs beyond the ordinary build: clang 14 with
# its ThreadSanitizer runtime and llvm-symbolizer for readable reports, and what
# building OpenCV and its codec libraries from Debian's source packages needs
# (dpkg-dev unpacks and patches them; nasm assembles libjpeg-turbo's SIMD code;
# Eigen is on in Debian's OpenCV build).
set -eu
here=$(dirname "$0")
"$here/setup.sh"
"$here/install-packages.sh" clang-14 libclang-rt-14-dev llvm-14 dpkg-dev cmake ninja-build \
  make nasm libeigen3-dev xz-utils ca-certificates
