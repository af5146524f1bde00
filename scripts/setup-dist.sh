#!/bin/sh
# What making and checking the release artifacts needs beyond the two builds:
# file and dpkg-shlibdeps (dpkg-dev) for CPack's Debian package and its
# computed Depends, lintian to check the package, unzip for the tests that open
# the archives, help2man for the manual page of quenlar-inspect, made from its
# --help, python3, which packs the jars and the zip
# (packaging/reproducible_zip.py), diffoscope, which shows where two builds of
# the release differ, clang, lld and llvm, which build and check the Windows
# consumer linked by lld-link against Quenlar.lib, Maven with the plugins
# and JUnit of Debian's Maven repository, which build the Maven consumer of the
# jar offline, the aarch64 binutils, which strip the jar's arm64 natives, and
# qemu-user-static, which runs them in the release tests.
set -eu
here=$(dirname "$0")
"$here/setup.sh"
"$here/install-packages.sh" unzip file dpkg-dev lintian help2man python3 diffoscope \
  clang-14 lld-14 llvm-14 maven libmaven-install-plugin-java libmaven-resources-plugin-java \
  libmaven-compiler-plugin-java libsurefire-java libmaven-jar-plugin-java junit4 \
  binutils-aarch64-linux-gnu qemu-user-static
