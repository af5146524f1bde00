#!/usr/bin/env bash
# The accuracy tables (every record byte, written pixel and failure-log line
# against the reference chain of plain OpenCV calls, on which the Debian
# package's library passes in the build's own tests) run against the jar's
# self-contained libQuenlar.so, loaded through QUENLAR_TEST_LIBRARY. A run
# naming a library that is not there must fail, so that a passing run is known
# to have used the named one.
#
# usage: natives_accuracy_test.sh DIST VERSION BUILD [JOBS]
set -euo pipefail
dist=$1 version=$2 build=$3 jobs=${4:-4}
. "$(dirname "$0")/checks.sh" natives-accuracy

unzip -q "$dist/quenlar-jna-$version.jar" linux-x86-64/libQuenlar.so -d "$work/jar"
tables=(ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^Accuracy/')
QUENLAR_TEST_LIBRARY=$work/jar/linux-x86-64/libQuenlar.so "${tables[@]}" > "$work/tables.log" 2>&1 ||
  { cat "$work/tables.log"; fail "the accuracy tables fail on the jar's libQuenlar.so"; }
grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$work/tables.log" ||
  fail "no accuracy table ran: $(tail -n 3 "$work/tables.log")"
passed=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)/\1/p' "$work/tables.log")
if QUENLAR_TEST_LIBRARY=$work/absent.so "$build/tests/accuracy_test" > "$work/absent.log" 2>&1 ||
   ! grep -q "cannot load $work/absent.so" "$work/absent.log"; then
  fail "the accuracy tables did not stop on QUENLAR_TEST_LIBRARY naming no library: $(tail -n 2 "$work/absent.log")"
fi

finish "the jar's libQuenlar.so gives the reference chain's records and pixels in all $passed accuracy cases"
