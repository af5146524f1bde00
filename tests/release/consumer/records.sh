# Sourced by the consumer tests (after checks.sh): the build's own library as
# the reference for the records and files of tests/release/consumer.
#
# consumer_reference INSPECT PHOTO: runs the Linux quenlar-inspect INSPECT on
#   PHOTO with the consumer's arguments, keeping its close-up and score square
#   in $work/reference and the expected radius and score.
# check_consumer_records WAY RECORDS DIR: the consumer's printed RECORDS must be
#   successes equal to the reference's, and its close-up and score square in
#   DIR the same bytes; each fault is a fail naming WAY.
consumer_reference() {
  local inspect=$1 photo=$2 found scored
  mkdir -p "$work/reference"
  found=$("$inspect" findcircles "$photo" --out "$work/reference/closeup.png" \
            --frame "$work/reference/frame.png" --caption1 installed --caption2 consumer)
  scored=$("$inspect" score "$photo" --out "$work/reference/score.png" --number 3)
  expected_radius=$(json_number radius <<< "$found")
  expected_score=$(json_number score <<< "$scored")
}

json_number() { sed -n "s/.*\"$1\": *\(-\{0,1\}[0-9.eE+-]*\).*/\1/p"; }

check_consumer_records() {
  local way=$1 records=$2 out=$3 status radius score file
  records=$(tr -d '\r' <<< "$records")
  read -r _ status radius <<< "$(grep '^findcircles ' <<< "$records")"
  [ "$status $radius" = "1 $expected_radius" ] ||
    fail "$way: findcircles gave status $status radius $radius, the build's library 1 $expected_radius"
  read -r _ status score <<< "$(grep '^getscore ' <<< "$records")"
  awk -v a="$score" -v b="$expected_score" 'BEGIN { exit !(a + 0 == b + 0) }' ||
    fail "$way: getscore gave $score, the build's library $expected_score"
  read -r _ status <<< "$(grep '^getStructTest11 ' <<< "$records")"
  [ "$status" = 1 ] || fail "$way: getStructTest11 gave x $status"
  for file in closeup.png score.png; do
    cmp -s "$out/$file" "$work/reference/$file" || fail "$way: $file differs from the build's library"
  done
}
