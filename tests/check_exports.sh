#!/bin/sh
# The built libraries export exactly their C names, and the record probe links
# nothing beyond the C runtime.
set -eu
quenlar=$1
brinvale=$2
status=0

exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' '; }

got=$(exports "$quenlar")
want="calcRatio convertString findcircles getStruct1 getscore "
if [ "$got" != "$want" ]; then
  echo "libQuenlar exports [$got], expected [$want]"; status=1
fi

got=$(exports "$brinvale")
if [ "$got" != "getStructTest11 " ]; then
  echo "libBrinvale exports [$got], expected [getStructTest11 ]"; status=1
fi

needed=$(readelf -d "$brinvale" | awk '/NEEDED/ {print $5}' | tr -d '[]' | tr '\n' ' ')
for library in $needed; do
  case $library in
    libc.so.*) ;;
    *) echo "libBrinvale depends on $library"; status=1 ;;
  esac
done

[ $status -eq 0 ] && echo "exports and dependencies as expected"
exit $status
