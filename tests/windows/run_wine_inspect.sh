#!/bin/sh
# Runs quenlar-inspect.exe under Wine (loading Quenlar.dll from its own folder)
# and the Linux quenlar-inspect with the same arguments on the same photographs,
# each in a folder of its own, and compares what they print, how they exit and
# every file they write, byte for byte.
#
# usage: run_wine_inspect.sh WINDOWS_BUILD_DIR LINUX_QUENLAR_INSPECT
set -eu
build=$(cd "$1" && pwd)
inspect=$2
exe=$build/quenlar-inspect.exe

. "$(dirname "$0")/wine_prefix.sh"

photos=$drive/photos
mkdir "$photos" "$drive/windows" "$drive/linux"
"$inspect" sample "$photos/disc.png" --width 1400 --height 1300 --radius 590 --seed 3 >/dev/null
"$inspect" sample "$photos/no disc.png" --width 1400 --height 1300 --radius 300 --seed 4 >/dev/null
"$inspect" sample "$photos/small.png" --width 1200 --height 1000 --radius 420 --seed 5 >/dev/null

status=0
jobs=0
# run NAME ARGUMENTS...: one job in both folders; photographs are ../photos/...
run() {
  name=$1
  shift
  jobs=$((jobs + 1))
  (cd "$drive/windows" && code=0 && { wine64 "$exe" "$@" >"$name.out" 2>"$name.err" || code=$?; } &&
    echo $code >"$name.exit")
  (cd "$drive/linux" && code=0 && { "$inspect" "$@" >"$name.out" 2>"$name.err" || code=$?; } &&
    echo $code >"$name.exit")
  # Windows ends the printed lines with CR LF.
  tr -d '\r' <"$drive/windows/$name.out" >"$drive/windows/$name.tmp"
  mv "$drive/windows/$name.tmp" "$drive/windows/$name.out"
  rm -f "$drive/windows/$name.err" "$drive/linux/$name.err"
}

run findcircles findcircles ../photos/disc.png --out closeup.png --frame frame.png --save-frame \
  --caption1 left --caption2 right --half-size 480
run findcircles-none findcircles "../photos/no disc.png" --out none-closeup.png --frame none-frame.png
run score score ../photos/disc.png --out score.png --number 7
run overlay overlay ../photos/small.png overlay.png
run batch batch ../photos/disc.png "../photos/no disc.png" --out batch --jobs 2
# Finishing a finished batch replaces its summary by a rename, which Windows does
# its own way.
run batch-resume batch ../photos/disc.png "../photos/no disc.png" --out batch --jobs 2 --resume
printf '../photos/disc.png\r\n../photos/no disc.png\r\n' >"$drive/windows/photos.txt"
cp "$drive/windows/photos.txt" "$drive/linux/photos.txt"
run shard-0 batch --list photos.txt --out shards --shard 0/2 --jobs 2
run shard-1 batch --list photos.txt --out shards --shard 1/2 --jobs 2
run merge merge merged shards

wineserver -w
# The same files in both folders, with the same bytes.
(cd "$drive/windows" && find . -type f | sort) >"$drive/windows-files"
(cd "$drive/linux" && find . -type f | sort) >"$drive/linux-files"
if ! cmp -s "$drive/windows-files" "$drive/linux-files"; then
  echo "FAILED: the Windows and the Linux program wrote different files:"
  diff "$drive/windows-files" "$drive/linux-files" || true
  status=1
fi
compared=0
differing=0
while read -r file; do
  [ -f "$drive/linux/$file" ] || continue
  compared=$((compared + 1))
  if ! cmp -s "$drive/windows/$file" "$drive/linux/$file"; then
    echo "FAILED: $file differs between quenlar-inspect.exe and the Linux program"
    differing=$((differing + 1))
  fi
done <"$drive/windows-files"
# Every job did something: a record line each, and the batch's outputs.
for name in findcircles findcircles-none score overlay batch batch-resume shard-0 shard-1 merge; do
  if [ ! -s "$drive/windows/$name.out" ]; then
    echo "FAILED: quenlar-inspect.exe $name printed nothing"
    status=1
  fi
done
if [ ! -f "$drive/windows/batch/summary.csv" ] || [ ! -f "$drive/windows/batch/1-disc-closeup.png" ]; then
  echo "FAILED: the batch wrote no summary or no close-up"
  status=1
fi
if ! cmp -s "$drive/windows/batch/summary.csv" "$drive/windows/merged/summary.csv"; then
  echo "FAILED: the merged shards differ from the batch"
  status=1
fi
echo "$jobs jobs of quenlar-inspect.exe: compared $compared files with the Linux program, $differing differ"
[ "$differing" -eq 0 ] || status=1
exit $status
