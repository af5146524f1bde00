#!/usr/bin/env bash
# Runs the threaded tests of a ThreadSanitizer build (make test-tsan): the
# premise check of the parallel back end, the 16-thread concurrency test, the
# failure log's 16-thread test and a four-worker batch of quenlar-inspect.
# The first report ends the program it comes from with status 66, which fails
# its test; no report is suppressed.
# Usage: run.sh BUILD_DIR
set -euo pipefail
build=$1

export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
if [ -x /usr/bin/llvm-symbolizer-14 ]; then
  TSAN_OPTIONS="$TSAN_OPTIONS:external_symbolizer_path=/usr/bin/llvm-symbolizer-14"
fi
# OpenCV's pool size, the same on every machine: a caller and three workers.
export OPENCV_FOR_THREADS_NUM=${OPENCV_FOR_THREADS_NUM:-4}

# clang 14's ThreadSanitizer cannot map its shadow memory when the kernel
# randomises mmap addresses with more than 28 bits; run without randomisation
# there.
wrap=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  wrap=(setarch "$(uname -m)" -R)
fi

# Each group must match at least one test, so a renamed test cannot drop out
# of the run unnoticed.
groups=(
  '^ParallelBackend\.'
  '^Concurrency\.'
  '^FailureLog\.ConcurrentFailingCallsEachAddOneWholeLine$'
  '^batch_workers$'
)
start=$(date +%s)
for group in "${groups[@]}"; do
  verbose=()
  [ "$group" = '^ParallelBackend\.' ] && verbose=(--verbose)  # prints threads and back end
  "${wrap[@]}" ctest --test-dir "$build" --output-on-failure --no-tests=error "${verbose[@]}" -R "$group"
done
echo "ThreadSanitizer run: no report, $(( $(date +%s) - start )) s (OPENCV_FOR_THREADS_NUM=$OPENCV_FOR_THREADS_NUM)"
