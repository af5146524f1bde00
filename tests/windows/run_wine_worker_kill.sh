#!/bin/sh
# A batch of quenlar-inspect.exe under Wine whose worker process is ended from
# outside, by its process id, while it does one photograph (a large noisy one
# that takes many seconds): that photograph costs its row (crashed, no file of
# it left) and the batch does the others and ends as usual. Windows has no LD_PRELOAD
# to make a photograph fault; ending the worker is what a fault does to it.
#
# usage: run_wine_worker_kill.sh WINDOWS_BUILD_DIR LINUX_QUENLAR_INSPECT
set -eu
. "$(dirname "$0")/slow_batch.sh"
status=0
# Past the moment it has said that slow.png reached it: the photograph is its.
sleep 2
kill -KILL "$worker"
code=0
wait "$batch" || code=$?
wineserver -w

if [ "$code" -ne 1 ]; then
  echo "FAILED: the batch exited $code, not 1 (one photograph failed)"
  cat batch.err
  status=1
fi
# The Linux program on the same photographs, the noisy one ended by its time
# limit instead: every other row and file must be the same.
"$inspect" batch disc1.png slow.png disc3.png --out linux --jobs 1 --time-limit 5 >/dev/null 2>&1 || true
expected=$(sed 's/,time-limit,time-limit,\([^,]*\)$/,crashed,crashed,\1/' linux/summary.csv)
got=$(tr -d '\r' <"$out/summary.csv")
if [ "$got" != "$expected" ]; then
  echo "FAILED: the summary is not the rows of the Linux batch with slow.png crashed:"
  echo "$got"
  status=1
fi
for file in $(cd linux && find . -type f ! -name summary.csv ! -name report.html | sort); do
  if ! cmp -s "linux/$file" "$out/$file"; then
    echo "FAILED: $file differs from the Linux batch's, or is missing"
    status=1
  fi
done
left=$(cd "$out" && find . -type f \( -name '*slow*' -o -name '.*' \) | sort)
if [ -n "$left" ]; then
  echo "FAILED: files of the crashed photograph are left: $left"
  status=1
fi
[ $status -eq 0 ] && echo "the worker ended from outside cost its photograph's row and nothing else"
exit $status
