#!/usr/bin/env bash
# Formats the project's C and C++ files with clang-format 14 and the rules of
# .clang-format (make format), or with --check lists those whose formatting
# differs and fails (make format-check, which CI runs).  The files are the
# tracked .c, .cpp and .h files of the checkout but the arm_neon.h of
# cmake/neon-separate-multiply-add, which only OpenCV's aarch64 build
# compiles and whose digest is in that build's cache key.  Java and
# JavaScript are left to their own tools (javac's warnings, ESLint).
#
# usage: scripts/format.sh [--check]
# Environment: CLANG_FORMAT (default clang-format-14).
set -euo pipefail
usage="usage: $0 [--check]"
check=0
case ${1:-} in
    "") ;;
    --check) check=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
cd "$(dirname "$(readlink -f "$0")")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}
# Other versions break some lines differently: the check holds for one.
version=$("$clang_format" --version) || { echo "format: no $clang_format" >&2; exit 1; }
case $version in
    *"clang-format version 14."*) ;;
    *) echo "format: $clang_format is not clang-format 14: $version" >&2; exit 1 ;;
esac
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' ':!:cmake/neon-separate-multiply-add/*')
[ ${#files[@]} -gt 0 ] || { echo "format: no C or C++ file tracked in $PWD" >&2; exit 1; }
if [ "$check" = 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" -i
    echo "formatted ${#files[@]} files with $version"
    exit 0
fi
# One line per file that differs, then the first file's differences.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" sh -c '"$0" "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$clang_format" | sort)
if [ ${#differ[@]} -eq 0 ]; then
    echo "format: the ${#files[@]} C and C++ files are formatted as .clang-format says ($version)"
    exit 0
fi
echo "format: ${#differ[@]} of ${#files[@]} C and C++ files differ from $clang_format's formatting (make format formats them):" >&2
printf '  %s\n' "${differ[@]}" >&2
echo "the first, $clang_format's way:" >&2
"$clang_format" "${differ[0]}" | diff -u --label "${differ[0]}" --label "${differ[0]} (formatted)" "${differ[0]}" - | head -n 40 >&2 || true
exit 1
