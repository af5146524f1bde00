#!/bin/sh
# What building and testing the Linux libraries needs on a fresh Debian 12.
set -eu
here=$(dirname "$0")
"$here/install-packages.sh" make cmake g++ pkg-config libopencv-dev libgtest-dev binutils default-jdk-headless libjna-java \
  chromium chromium-driver python3-selenium nodejs eslint
