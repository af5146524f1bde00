#!/usr/bin/env bash
# Which of the library's source lines the fuzz runs reach: builds both targets
# with clang's source-based coverage on the library's sources (no sanitizers),
# replays each target's corpus and seeds once, and reports the lines of
# inspection/ reached, per target and together, with every line never reached.
#
#   bash fuzz/coverage.sh FUZZ_BUILD COVERAGE_BUILD JOBS
# FUZZ_BUILD holds corpus/ and seeds/ of a run (fuzz/run.sh calls this at its end).
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_root=$(cd "$1" && pwd)
build=$2
jobs=${3:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLAR_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target photograph_fuzzer call_fuzzer >/dev/null
build=$(cd "$build" && pwd)
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"

export OPENCV_IO_MAX_IMAGE_PIXELS=${OPENCV_IO_MAX_IMAGE_PIXELS:-4194304}
export OPENCV_LOG_LEVEL=SILENT
for target in photograph call; do
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$build/${target}_fuzzer" -runs=0 \
    "$fuzz_root/corpus/$target" "$fuzz_root/seeds/$target" >"$profiles/$target.log" 2>&1
  llvm-profdata-14 merge -sparse "$profiles/$target"-*.profraw -o "$profiles/$target.profdata"
done
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/both.profdata"

# The library's own sources; the Windows entry point and the Windows side of
# the code that differs per system are not built here.
sources=()
for file in inspection/*.cpp inspection/*.h; do
  case "$file" in */dll_main.cpp | */*_windows.cpp) ;; *) sources+=("$file") ;; esac
done

# lines PROFILE: "reached total" of the library's source lines.
lines() {
  llvm-cov-14 export -format=lcov -instr-profile="$1" "$build/call_fuzzer" "${sources[@]}" |
    awk -F'[:,]' '/^DA:/ { total++; if ($3 > 0) hit++ } END { print hit + 0, total + 0 }'
}

report="$fuzz_root/coverage.txt"
{
  echo "Library source lines reached (clang source-based coverage, inspection/ without dll_main.cpp and *_windows.cpp):"
  for profile in photograph call both; do
    read -r hit total < <(lines "$profiles/$profile.profdata")
    label=$profile
    [ "$profile" = both ] && label="both targets"
    [ "$profile" != both ] && label="${profile}_fuzzer"
    awk -v l="$label" -v h="$hit" -v t="$total" 'BEGIN { printf "  %-18s %d of %d lines (%.1f %%)\n", l, h, t, 100 * h / t }'
  done
  echo
  echo "Per file, both targets:"
  llvm-cov-14 report -instr-profile="$profiles/both.profdata" "$build/call_fuzzer" "${sources[@]}" |
    awk 'NR > 2 && NF > 0 && !/^-/ { printf "  %-28s lines %s missed of %s (%s)\n", $1, $9, $8, $10 }'
  echo
  echo "Lines never reached by either target:"
  llvm-cov-14 export -format=lcov -instr-profile="$profiles/both.profdata" "$build/call_fuzzer" "${sources[@]}" |
    awk -F'[:,]' '/^SF:/ { file = substr($0, 4) } /^DA:/ && $3 == 0 { print file ":" $2 }' |
    while IFS=: read -r file line; do
      printf '  %s:%s: %s\n' "${file#"$PWD"/}" "$line" "$(sed -n "${line}p" "$file" | sed 's/^ *//')"
    done
} | tee "$report"
