#!/bin/sh
# Runs the Windows host test under Wine with drive D: mapped to a fresh folder,
# then, when the Linux command line is given, makes the same outputs with the
# Linux library and compares the files byte for byte.
#
# usage: run_wine_tests.sh WINDOWS_BUILD_DIR [LINUX_QUENLAR_INSPECT]
set -eu
build=$(cd "$1" && pwd)
inspect=${2:-}

. "$(dirname "$0")/wine_prefix.sh"
mkdir "$drive/work"
printf 'earlier entry\r\n' > "$drive/1.log"

status=0
wine64 "$build/windows_host_test.exe" D:/work || status=1
wineserver -w

if [ "$(head -c 15 "$drive/1.log")" != "$(printf 'earlier entry\r\n')" ]; then
  echo "FAILED: the failure log lost its earlier content"; status=1
fi

# Wine run as root writes read-only files, as Linux's root does, so the writes
# that must fail on read-only files run again without root's file rights: uid 0
# still, so that the build folder stays reachable wherever the checkout is, but
# held to the files' owner bits. Drive D: is a fresh folder for that run.
if [ "$(id -u)" = 0 ]; then
  held_drive=$(mktemp -d)
  trap 'rm -rf "$drive" "$held_drive"' EXIT
  mkdir "$held_drive/work"
  ln -sfn "$held_drive" "$WINEPREFIX/dosdevices/d:"
  wineserver -w
  dropped=-dac_override,-dac_read_search,-fowner
  setpriv --inh-caps=$dropped --bounding-set=$dropped sh -c '
      wine64 "$1/windows_host_test.exe" D:/work --failing-writes
      code=$?
      wineserver -w
      exit $code
    ' sh "$build" || status=1
  ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
fi

if [ -n "$inspect" ]; then
  work=$drive/work
  linux=$drive/linux
  mkdir "$linux"
  compared=0
  differing=0
  compare() {
    compared=$((compared + 1))
    if ! cmp -s "$work/$1" "$linux/$1"; then
      echo "FAILED: $1 differs between the Windows and the Linux library"
      differing=$((differing + 1))
    fi
  }
  # Run where no D: folder exists, so the Linux library writes no log.
  (
    cd "$linux"
    "$inspect" findcircles "$work/disc.bmp" --out closeup.bmp --frame frame.bmp --save-frame \
      --caption1 left --caption2 right >/dev/null
    "$inspect" findcircles "$work/disc.bmp" --out closeup-cropped.bmp --frame frame-cropped.bmp \
      --save-frame --caption1 a --caption2 b --crop-x 37 --crop-y 23 --half-size 480 >/dev/null
    "$inspect" findcircles "$work/empty.bmp" --out none-closeup.bmp --frame none-frame.bmp >/dev/null || true
    "$inspect" score "$work/disc.bmp" --out score.bmp --number 7 >/dev/null
    "$inspect" overlay "$work/small-disc.bmp" overlay.bmp >/dev/null
  )
  for file in closeup.bmp frame.bmp closeup-cropped.bmp frame-cropped.bmp none-frame.bmp \
              score.bmp overlay.bmp; do
    compare "$file"
  done
  echo "compared $compared files with the Linux library: $differing differ"
  [ "$differing" -eq 0 ] || status=1
fi
exit $status
