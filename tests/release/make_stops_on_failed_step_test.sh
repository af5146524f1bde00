#!/usr/bin/env bash
# A third-party build that fails stops make at its own step, with the one line
# it printed: the Makefile's recipes that capture a script's last line (the
# Windows OpenCV, the ThreadSanitizer OpenCV, the bill of materials' validator)
# are run on a copy of the Makefile whose scripts fail at once, with cmake and
# ctest replaced by stand-ins that record being called.
#
# usage: make_stops_on_failed_step_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(readlink -f "$1")
. "$(dirname "$0")/checks.sh" make-stops

# TARGET|FAILING SCRIPT|SCRIPTS THAT SUCCEED (space-separated)|MAKE OPTIONS
cases=(
  "windows|build-opencv-mingw.sh|install-windows-deps.sh|"
  "test-tsan|build-opencv-tsan.sh|install-packages.sh|"
  "test-dist|install-sbom-validator.sh||-o dist"
)
mkdir -p "$work/bin"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

for row in "${cases[@]}"; do
  IFS='|' read -r target script passing options <<<"$row"
  tree=$work/$target
  mkdir -p "$tree/scripts"
  cp "$source_dir/Makefile" "$tree/"
  line="[$script] error: the third-party build failed on purpose"
  printf '#!/bin/sh\necho "progress on stdout"\necho "%s" >&2\nexit 1\n' "$line" > "$tree/scripts/$script"
  for ok in $passing; do printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/$ok"; done
  rm -f "$work/called"
  status=0
  # shellcheck disable=SC2086  # the options are words
  # Run as a make of its own: under `make test-dist` the outer make's flags
  # and level would reach it through the environment.
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$work/bin:$PATH" \
    make -C "$tree" --no-print-directory $options "$target" \
    > "$tree.stdout" 2> "$tree.stderr" || status=$?
  if [ "$status" = 0 ]; then
    fail "$target: make succeeded although $script failed"
    continue
  fi
  own=$(grep -Ev '^make(\[[0-9]+\])?: \*\*\*' "$tree.stderr" | tail -n 1)
  [ "$own" = "$line" ] || fail "$target: the last line before make's own is not $script's: $own"
  [ ! -s "$work/called" ] || fail "$target: make went on after $script failed: $(head -n 1 "$work/called")"
done

finish "make stops at a failing third-party build, with that build's line"
