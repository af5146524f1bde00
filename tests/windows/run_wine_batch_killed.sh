#!/bin/sh
# A batch of quenlar-inspect.exe under Wine killed (SIGKILL to its process, as
# a scheduler or the task manager ends it) while its worker does one slow
# photograph: the worker's job object is closed with the batch and kills it,
# so no worker is left. Then the same batch under OPENCV_LOG_LEVEL=DEBUG, whose
# lines go to the workers' standard output, finishes with the rows of the
# batch without it: the workers answer on a channel of their own.
#
# usage: run_wine_batch_killed.sh WINDOWS_BUILD_DIR LINUX_QUENLAR_INSPECT
set -eu
. "$(dirname "$0")/slow_batch.sh"
status=0
sleep 1
kill -KILL "$batch"
wait "$batch" || true
left=
for _ in $(seq 1 100); do
  left=$(pgrep -f "batch-worker.*$out" || true)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "FAILED: the worker outlived the killed batch: $left"
  kill -KILL $left 2>/dev/null || true
  status=1
fi

# The same photographs but the slow one, with OpenCV's DEBUG lines.
wine64 "$exe" batch disc1.png disc3.png --out plain --jobs 2 >plain.out 2>plain.err || true
OPENCV_LOG_LEVEL=DEBUG wine64 "$exe" batch disc1.png disc3.png --out logged --jobs 2 >logged.out 2>logged.err || true
wineserver -w
if ! cmp -s plain/summary.csv logged/summary.csv; then
  echo "FAILED: under OPENCV_LOG_LEVEL=DEBUG the summary differs:"
  cat logged/summary.csv
  status=1
fi
if [ "$(tr -d '\r' <logged.out | sed 's/logged/plain/g')" != "$(tr -d '\r' <plain.out)" ]; then
  echo "FAILED: under OPENCV_LOG_LEVEL=DEBUG the result line differs:"
  cat logged.out
  status=1
fi
[ $status -eq 0 ] && echo "the killed batch left no worker; OpenCV's lines stayed off the channel"
exit $status
