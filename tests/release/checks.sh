# Sourced by the release tests: a scratch folder in $work, fail to count a
# failed check and go on, and finish to end the test.
# usage: . checks.sh NAME
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-$1-XXXXXX")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# finish MESSAGE: after a pass, removes the scratch folder and prints MESSAGE;
# after a failure, keeps the folder, says where it is and exits 1.
finish() {
  if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
    echo "$*"
    exit 0
  fi
  echo "$failures check(s) failed; files kept in $work"
  exit 1
}
