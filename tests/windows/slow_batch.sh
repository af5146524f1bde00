# Sourced by the Wine tests that end a batch's worker, or the batch itself,
# while the worker does a slow photograph, with their arguments
# WINDOWS_BUILD_DIR LINUX_QUENLAR_INSPECT: in a fresh drive D: (wine_prefix.sh)
# draws disc1.png, slow.png (24 megapixels of heavy noise: many seconds'
# search) and disc3.png, starts quenlar-inspect.exe's batch of them into $out
# with one worker, and waits until the worker is on slow.png. Sets $build, $inspect, $exe, $drive,
# $out, $batch (the batch's process) and $worker (the worker's), or exits 1.
build=$(cd "$1" && pwd)
inspect=$2
exe=$build/quenlar-inspect.exe
. "$(dirname "$0")/wine_prefix.sh"

cd "$drive"
out=killed-$$
"$inspect" sample disc1.png --width 1300 --height 1200 --radius 560 --seed 1 >/dev/null
"$inspect" sample slow.png --noise 60 --width 6000 --height 4000 >/dev/null
"$inspect" sample disc3.png --width 1300 --height 1200 --radius 560 --seed 3 >/dev/null

wine64 "$exe" batch disc1.png slow.png disc3.png --out "$out" --jobs 1 --threads 2 >batch.out 2>batch.err &
batch=$!
# The worker is on slow.png once the first row is in.
worker=
for _ in $(seq 1 600); do
  rows=$(cat "$out/summary.csv.partial" 2>/dev/null | wc -l)
  worker=$(pgrep -f "batch-worker.*$out" | head -n 1 || true)
  [ "$rows" -ge 2 ] && [ -n "$worker" ] && break
  sleep 0.1
done
if [ -z "$worker" ]; then
  echo "FAILED: no worker process of the batch was seen"
  kill "$batch" 2>/dev/null || true
  exit 1
fi
