#!/usr/bin/env bash
# Builds the photograph fuzz target with clang in build-fuzz and runs it for
# FUZZ_SECONDS (default 120), seeded with photographs drawn at run time. Fails
# on any crash, hang, leak, sanitizer report or wrong record; the figures of the
# run are printed and kept in build-fuzz/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-120}
jobs=${JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

root=$(cd "$build" && pwd)
rm -rf "$root/seeds" "$root/artifacts"
mkdir -p "$root/seeds" "$root/corpus" "$root/artifacts"
"$root/make_seeds" "$root/seeds"

# Inputs stay small: the circle search over a large photograph takes a second
# per call. OpenCV refuses images above 4 Mpixel (about 12 MB a frame), so a
# crafted header cannot make it allocate gigabytes; the refusal is an OpenCV
# error, which the exports must absorb like any other.
export OPENCV_IO_MAX_IMAGE_PIXELS=4194304
export OPENCV_LOG_LEVEL=SILENT
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [ -x /usr/bin/llvm-symbolizer-14 ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi

log="$root/fuzz.log"
seeds=$(find "$root/seeds" -type f | wc -l)
corpus_before=$(find "$root/corpus" -type f | wc -l)
echo "fuzzing for ${seconds}s: $seeds seeds, $corpus_before corpus inputs from earlier runs; log in $log"
status=0
"$root/photograph_fuzzer" "$root/corpus" "$root/seeds" \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=60 \
  -artifact_prefix="$root/artifacts/" -print_final_stats=1 -close_fd_mask=1 \
  >"$log" 2>&1 || status=$?

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
reports=$(grep -c -E '^(==[0-9]+==ERROR: |SUMMARY: |.*: runtime error: |photograph_fuzzer: )' "$log" || true)
artifacts=$(find "$root/artifacts" -type f | wc -l)
{
  echo "seconds:            $seconds"
  echo "seed inputs:        $seeds"
  echo "corpus before/after: $corpus_before/$(find "$root/corpus" -type f | wc -l)"
  echo "executions:         $(stat number_of_executed_units)"
  echo "executions per sec: $(stat average_exec_per_sec)"
  echo "new inputs kept:    $(stat new_units_added)"
  echo "slowest input (s):  $(stat slowest_unit_time_sec)"
  echo "peak RSS (MB):      $(stat peak_rss_mb)"
  echo "reports:            $reports"
  echo "crash artifacts:    $artifacts"
  echo "fuzzer exit status: $status"
} | tee "$root/summary.txt"

if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
  echo "fuzz run FAILED; the report:" >&2
  grep -v -E "^(imread_|libpng |Premature end|Corrupt JPEG|Invalid SOS|Bogus|Unsupported)" "$log" | tail -60 >&2
  ls -l "$root/artifacts" >&2
  exit 1
fi
echo "fuzz run clean"
