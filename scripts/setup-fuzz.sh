#!/bin/sh
# What the sanitizer and fuzz runs need beyond the ordinary build: clang 14 with
# its runtime libraries (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# the profile runtime of source-based coverage), llvm-symbolizer for readable
# reports, and llvm-profdata and llvm-cov for the coverage report.
set -eu
here=$(dirname "$0")
"$here/setup.sh"
"$here/install-packages.sh" clang-14 libclang-rt-14-dev llvm-14
