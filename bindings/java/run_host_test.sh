#!/bin/sh
# Runs the Java host test in a fresh temporary working directory, where it draws
# its photographs and writes every output (the failure log "D:/1.log" included).
# The directory is removed after a pass and kept, with its path printed, after a
# failure.
# usage: run_host_test.sh JAVA CLASSPATH LIBRARY_PATH (folders, separated by ":")
set -eu
java=$1
classpath=$2
library_path=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-java-host-XXXXXX")
cd "$work"
# The missing photographs the test uses on purpose would each log a warning.
export OPENCV_LOG_LEVEL="${OPENCV_LOG_LEVEL:-ERROR}"
if "$java" -Djava.awt.headless=true -Djna.library.path="$library_path" \
    -cp "$classpath" quenlar.HostTest; then
  cd /
  rm -rf "$work"
else
  status=$?
  echo "outputs kept in $work" >&2
  exit $status
fi
