#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs the first two for
# FUZZ_SECONDS (default 120) and the third for FUZZ_FILES_SECONDS (default 30, or
# FUZZ_SECONDS when that is less), two at a time when JOBS is 2 or more,
# seeded with inputs made at run time:
#   photograph_fuzzer   arbitrary bytes as the photograph file, through all three exports
#   call_fuzzer         the input read as one call: the drawn photograph and its
#                       format, the export and its arguments
#   batch_files_fuzzer  the summaries, manifests and shard folders that --resume
#                       and merge read back, seeded with real files of release 1.0
#                       and of this one (fuzz/reader_seeds)
#   circle_search_fuzzer  the own circle transform against cv::HoughCircles on
#                       drawn frames and arguments, for FUZZ_CIRCLES_SECONDS
#                       (default 30, or FUZZ_SECONDS when that is less), after
#                       the batch files' run on the same core
#   png_decode_fuzzer   the PNG fast path against cv::imdecode and libpng on
#                       mutated files, for FUZZ_PNG_SECONDS (default 30, or
#                       FUZZ_SECONDS when that is less), after those two
#   jpeg_decode_fuzzer  the fast JPEG decoder and the photograph's loading
#                       against cv::imread on arbitrary files, seeded with the
#                       JPEG photograph seeds, for FUZZ_JPEG_SECONDS (default
#                       30, or FUZZ_SECONDS when that is less), after the
#                       PNG decoder's run on the same core
# Fails on any crash, hang, leak, sanitizer report or record or file that the
# written behaviour does not allow. Then replays what the runs kept in a build
# with clang's source-based coverage and prints which of the library's source
# lines they reach. The figures are kept in build-fuzz/summary.txt and
# build-fuzz/coverage.txt.
#
# With FUZZ_LIBRARY naming a built libQuenlar.so (make fuzz: the jar's x86-64
# natives, hardened, with their own static OpenCV), the call fuzzer also runs
# against it for FUZZ_LIBRARY_SECONDS (default 60, or FUZZ_SECONDS when that is
# less), first through every call seed and every input the instrumented run
# kept: a fortified call or a stack check that fires ends the run as a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
coverage_build=${FUZZ_COVERAGE_BUILD:-build-fuzz-coverage}
seconds=${FUZZ_SECONDS:-120}
# The readers are small and quick: a short run covers them.
files_seconds=${FUZZ_FILES_SECONDS:-$((seconds < 30 ? seconds : 30))}
jobs=${JOBS:-$(nproc)}
library=${FUZZ_LIBRARY:-}
library_seconds=${FUZZ_LIBRARY_SECONDS:-$((seconds < 60 ? seconds : 60))}
circles_seconds=${FUZZ_CIRCLES_SECONDS:-$((seconds < 30 ? seconds : 30))}
png_seconds=${FUZZ_PNG_SECONDS:-$((seconds < 30 ? seconds : 30))}
jpeg_seconds=${FUZZ_JPEG_SECONDS:-$((seconds < 30 ? seconds : 30))}
if [ -n "$library" ]; then
  [ -f "$library" ] || { echo "FUZZ_LIBRARY: no library at $library" >&2; exit 1; }
  library=$(readlink -f "$library")
fi

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLAR_FUZZ_LIBRARY="$library" >/dev/null
cmake --build "$build" -j "$jobs"

root=$(cd "$build" && pwd)
rm -rf "$root/seeds" "$root/artifacts"
mkdir -p "$root/seeds/photograph" "$root/seeds/call" "$root/seeds/batch_files" "$root/seeds/circle_search" \
  "$root/seeds/jpeg_decode" "$root/corpus/photograph" "$root/corpus/call" "$root/corpus/batch_files" \
  "$root/corpus/circle_search" "$root/corpus/jpeg_decode" "$root/artifacts"
# A corpus of the single target of earlier runs moves to its own folder.
find "$root/corpus" -maxdepth 1 -type f -exec mv {} "$root/corpus/photograph/" \;
"$root/make_seeds" "$root/seeds/photograph"
# The PNG decoder's seeds: the photograph seeds' PNG files, their CRCs to be
# mended after each mutation (png_decode_fuzzer.cpp's first byte).
mkdir -p "$root/seeds/png_decode" "$root/corpus/png_decode"
for seed in "$root"/seeds/photograph/*.png; do
  { printf '\1'; cat "$seed"; } >"$root/seeds/png_decode/$(basename "$seed")"
done
cp "$root"/seeds/photograph/*.jpg "$root/seeds/jpeg_decode/"
"$root/make_call_seeds" "$root/seeds/call"
# The batch files' seeds: the parts of batch_files_fuzzer.cpp, joined by NUL
# bytes, from each release's real files, whole and cut short as a kill leaves
# them, and the two releases' shards together.
parts() {  # FILE... ("" for a missing part's empty text)
  local first=1 file
  for file in "$@"; do
    [ $first = 1 ] || printf '\0'
    first=0
    [ -z "$file" ] || cat "$file"
  done
}
for release in fuzz/reader_seeds/*/; do
  name=$(basename "$release")
  r=$release
  parts "$r/summary.csv" "$r/summary.manifest" "$r/summary-0-of-2.csv" "$r/summary-0-of-2.manifest" \
    "$r/summary-1-of-2.csv" "$r/summary-1-of-2.manifest" >"$root/seeds/batch_files/$name-whole"
  head -c 150 "$r/summary.csv" >"$root/cut.csv"
  parts "" "$r/summary.manifest" "$r/summary-0-of-2.csv" "$r/summary-0-of-2.manifest" "$r/summary-1-of-2.csv" \
    "$r/summary-1-of-2.manifest" "$root/cut.csv" >"$root/seeds/batch_files/$name-killed"
  { parts "$r/summary.csv" "$r/summary.manifest" "$r/summary-0-of-2.csv" "$r/summary-0-of-2.manifest" "" "" ""
    printf '\0summary-1-of-2.csv.partial'; } >"$root/seeds/batch_files/$name-shard-unfinished"
done
rm -f "$root/cut.csv"
# The circle transform's seeds (see circle_search_fuzzer.cpp for the bytes): a
# grained disc, discs binarised, a blurred disc with a whole dp of 2, grain
# alone on one thread, raw pixels, and a fractional dp.
circle_seed() { printf '%b' "$2" >"$root/seeds/circle_search/$1"; }
circle_seed disc '\xc7\xb3\x02\x7f\x1d\x63\x28\x50\x02\x14\x06\x07\x80\x80\x3c\xe6'
circle_seed binarised '\xff\xc7\x02\x20\x1d\x3c\x14\x46\x04\x10\x0a\x03\x40\x70\x32\xc8\xc0\x80\x28\xb4'
circle_seed blurred '\x95\x95\x01\x40\x1d\x50\x1e\x3c\x06\x14\x04\x05\x80\x80\x2d\xe6'
circle_seed grain '\x8f\x8f\x02\x02\x1d\x28\x0a\x28\x03\x14\x26\x09'
circle_seed raw '\x3f\x2f\x00\x08\x0a\x05\x04\x14\x00\x00\xff\x10\xe0\x40\x80'
circle_seed fractional '\x95\x95\xf8\x40\x1d\x50\x1e\x3c\x02\x14\x04\x05\x80\x80\x2d\xe6'
parts "" "" fuzz/reader_seeds/release-1.0/summary-0-of-2.csv fuzz/reader_seeds/release-1.0/summary-0-of-2.manifest \
  fuzz/reader_seeds/with-reasons/summary-1-of-2.csv fuzz/reader_seeds/with-reasons/summary-1-of-2.manifest \
  >"$root/seeds/batch_files/both-releases"

# OpenCV refuses images above 4 Mpixel (about 12 MB a frame), so a crafted
# header cannot make it allocate gigabytes; the refusal is an OpenCV error,
# which the exports must absorb like any other.
export OPENCV_IO_MAX_IMAGE_PIXELS=4194304
export OPENCV_LOG_LEVEL=SILENT
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [ -x /usr/bin/llvm-symbolizer-14 ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi

# Each call seed is named after the outcome it was made for; say which still
# reach it (the circle search's figures can differ between OpenCV builds, so a
# miss is reported, not a failure: the checks of every execution still hold).
seed_log="$root/seeds.log"
QUENLAR_FUZZ_PRINT_OUTCOME=1 "$root/call_fuzzer" -artifact_prefix="$root/artifacts/" \
  "$root"/seeds/call/* >"$seed_log" 2>&1 || { tail -40 "$seed_log" >&2; echo "a call seed FAILED its checks" >&2; exit 1; }
seed_report=$(awk '
  /^Running: / { seed = $2; sub(".*/", "", seed); want = seed; sub("^[0-9]+-", "", want) }
  /^outcome: / { got = $0; sub("^outcome: ", "", got); gsub("[ ,]", "-", got); reached[seed] = got; wanted[seed] = want }
  END { for (s in wanted) { total++; if (reached[s] == wanted[s]) hit++; else print "  seed " s " reached " reached[s] > "/dev/stderr" }
        printf "%d of %d\n", hit + 0, total + 0 }' "$seed_log")

summary="$root/summary.txt"
: >"$summary"
failed=0
# run_target NAME EXTRA_OPTIONS...: fuzzes NAME and writes its block of the
# summary to NAME.summary and, when it failed, the end of its log to
# NAME.failure (printed by finish_targets); returns non-zero on failure.
run_target() {
  local name=$1
  shift
  local log="$root/$name.log"
  local corpus="$root/corpus/${target_inputs:-${name%_fuzzer}}"
  local seeds="$root/seeds/${target_inputs:-${name%_fuzzer}}"
  local before status=0
  before=$(find "$corpus" -type f | wc -l)
  local time=${target_seconds:-$seconds}
  echo "$name: fuzzing for ${time}s, $(find "$seeds" -type f | wc -l) seeds, $before corpus inputs from earlier runs; log in $log"
  "$root/$name" "$corpus" "$seeds" -max_total_time="$time" -rss_limit_mb=2048 -timeout=60 \
    -artifact_prefix="$root/artifacts/" -print_final_stats=1 -close_fd_mask=1 "$@" \
    >"$log" 2>&1 || status=$?
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  local reports
  reports=$(grep -c -E '^(==[0-9]+==ERROR: |SUMMARY: |.*: runtime error: |fuzz check failed: )' "$log" || true)
  {
    echo "[$name]"
    echo "seconds:             $time"
    echo "seed inputs:         $(find "$seeds" -type f | wc -l)"
    [ "$name" = call_fuzzer ] && echo "seeds at their outcome: $seed_report"
    echo "corpus before/after: $before/$(find "$corpus" -type f | wc -l)"
    echo "executions:          $(stat number_of_executed_units)"
    echo "executions per sec:  $(stat average_exec_per_sec)"
    echo "new inputs kept:     $(stat new_units_added)"
    echo "slowest input (s):   $(stat slowest_unit_time_sec)"
    echo "peak RSS (MB):       $(stat peak_rss_mb)"
    echo "reports:             $reports"
    echo "fuzzer exit status:  $status"
  } >"$root/$name.summary"
  rm -f "$root/$name.failure"
  if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    { echo "$name FAILED; the report:"
      grep -v -E "^(imread_|libpng |Premature end|Corrupt JPEG|Invalid SOS|Bogus|Unsupported|TIFF)" "$log" | tail -60
    } >"$root/$name.failure"
    return 1
  fi
}

# Each fuzzer is one process on one core: with two cores or more, two run at
# once, each still for its own seconds.  start_target NAME OPTIONS... starts
# one (in the background when JOBS allows); finish_targets waits for those
# started and adds their blocks to the summary in the order they were started.
started=() started_pids=()
start_target() {
  started+=("$1")
  if [ "$jobs" -ge 2 ]; then
    run_target "$@" &
    started_pids+=("$!")
  else
    run_target "$@" || true
  fi
}
# start_in_turn NAME:SECONDS:OPTIONS...: the targets one after the other, as
# one of the two at a time.
start_in_turn() {
  local run
  for run in "$@"; do started+=("${run%%:*}"); done
  if [ "$jobs" -ge 2 ]; then
    run_in_turn "$@" &
    started_pids+=("$!")
  else
    run_in_turn "$@"
  fi
}
run_in_turn() {
  local run name time options
  for run in "$@"; do
    IFS=: read -r name time options <<<"$run"
    # shellcheck disable=SC2086  # the options are words without spaces
    target_seconds=$time run_target "$name" $options || true
  done
}
finish_targets() {
  local pid name
  for pid in "${started_pids[@]}"; do wait "$pid" || true; done
  for name in "${started[@]}"; do
    tee -a "$summary" <"$root/$name.summary"
    if [ -f "$root/$name.failure" ]; then
      cat "$root/$name.failure" >&2
      failed=1
    fi
  done
  started=() started_pids=()
}

start_target photograph_fuzzer -max_len=65536
# The call's input is 59 bytes; longer ones only repeat it.
start_target call_fuzzer -max_len=64
finish_targets
# The library's run starts from what the instrumented call fuzzer kept, so it
# comes after that one.
start_in_turn "batch_files_fuzzer:$files_seconds:-max_len=4096 -timeout=10" \
  "circle_search_fuzzer:$circles_seconds:-max_len=48 -timeout=30" \
  "png_decode_fuzzer:$png_seconds:-max_len=65536 -timeout=30" \
  "jpeg_decode_fuzzer:$jpeg_seconds:-max_len=65536 -timeout=30"
if [ -n "$library" ]; then
  # Its seeds: the call seeds and what the instrumented call fuzzer kept.
  rm -rf "$root/seeds/call_library"
  mkdir -p "$root/seeds/call_library" "$root/corpus/call_library"
  cp "$root"/seeds/call/* "$root"/corpus/call/* "$root/seeds/call_library/" 2>/dev/null || true
  target_inputs=call_library target_seconds=$library_seconds start_target call_fuzzer_library -max_len=64
fi
finish_targets

artifacts=$(find "$root/artifacts" -type f | wc -l)
echo "crash artifacts:     $artifacts" | tee -a "$summary"
if [ "$failed" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
  ls -l "$root/artifacts" >&2
  echo "fuzz run FAILED" >&2
  exit 1
fi

bash fuzz/coverage.sh "$root" "$coverage_build" "$jobs"
echo "fuzz run clean"
