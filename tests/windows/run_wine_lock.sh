#!/bin/sh
# Two runs of one summary under Wine: while a batch of quenlar-inspect.exe
# holds its summary's lock (LockFileEx), a second run of the same summary
# exits 3 with one line naming the holder and changes no file; once the first
# is killed the system frees the lock and removes its file, and a resumed run
# takes the batch over and finishes it.
#
# usage: run_wine_lock.sh WINDOWS_BUILD_DIR LINUX_QUENLAR_INSPECT
set -eu
build=$(cd "$1" && pwd)
inspect=$2
exe=$build/quenlar-inspect.exe

. "$(dirname "$0")/wine_prefix.sh"

cd "$drive"
# Thirty photographs on one worker, which is stopped once the first row is in.
"$inspect" sample disc.png >/dev/null
photos=
for i in $(seq -w 1 30); do
  cp disc.png "p$i.png"
  photos="$photos p$i.png"
done
out=locked-$$

# shellcheck disable=SC2086 # the photographs' names hold no blanks
wine64 "$exe" batch $photos --out "$out" --jobs 1 --threads 2 >first.out 2>first.err &
first=$!
# The first run holds the lock once its first row is in.
for _ in $(seq 1 600); do
  rows=$(cat "$out/summary.csv.partial" 2>/dev/null | wc -l)
  [ "$rows" -ge 2 ] && break
  sleep 0.1
done
# Its worker stopped, the first run waits and writes nothing while it holds the lock.
worker=$(pgrep -f "batch-worker.*$out" | head -n 1 || true)
if [ -z "$worker" ]; then
  echo "FAILED: no worker process of the first run was seen"
  kill -KILL "$first" 2>/dev/null || true
  exit 1
fi
kill -STOP "$worker"
sleep 1
status=0
listing() { (cd "$out" && find . -type f ! -name summary.lock -exec md5sum {} + | sort); }
before=$(listing)
code=0
# shellcheck disable=SC2086
wine64 "$exe" batch $photos --out "$out" --jobs 1 --resume >second.out 2>second.err || code=$?
if [ "$code" -ne 3 ]; then
  echo "FAILED: the second run exited $code, not 3"
  status=1
fi
lines=$(tr -d '\r' <second.err | wc -l)
if [ "$lines" -ne 1 ] || ! tr -d '\r' <second.err | grep -q "another run (process [0-9]* on host .*nothing was done$"; then
  echo "FAILED: the second run did not say in one line who holds the summary:"
  cat second.err
  status=1
fi
if [ "$(listing)" != "$before" ]; then
  echo "FAILED: the second run changed the folder"
  status=1
fi

# The first run killed, with its worker: the lock goes with them.
kill -KILL "$first"
kill -KILL "$worker" 2>/dev/null || true
wait "$first" 2>/dev/null || true
wineserver -w
if [ -e "$out/summary.lock" ]; then
  echo "FAILED: $out/summary.lock is left after its holder was killed"
  status=1
fi
code=0
# shellcheck disable=SC2086
wine64 "$exe" batch $photos --out "$out" --jobs 1 --resume >third.out 2>third.err || code=$?
if [ "$code" -ne 0 ] || [ "$(tr -d '\r' <"$out/summary.csv" | grep -c ',ok,ok,')" -ne 30 ]; then
  echo "FAILED: the resumed run exited $code and did not finish the batch:"
  cat third.err
  status=1
fi
[ $status -eq 0 ] && echo "a second run of a locked summary changed nothing; the lock went with its killed holder"
exit $status
