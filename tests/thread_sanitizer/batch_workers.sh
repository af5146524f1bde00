#!/usr/bin/env bash
# quenlar-inspect batch with four workers over drawn photographs, some of which
# fail in each way (no disc in the band, unreadable, missing): the run must end
# as a batch with failures ends (exit 1, not a sanitizer's exit status), and
# everything it writes (summary, images, report) and its failure-log lines must
# be those of the same batch with one worker.
# Usage: batch_workers.sh QUENLAR_INSPECT
set -euo pipefail
inspect=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir D:  # the failure log D:/1.log lands here

fail() { echo "batch_workers: $*" >&2; exit 1; }

"$inspect" sample disc.png >/dev/null
"$inspect" sample blurred.png --blur 4 --seed 7 >/dev/null
"$inspect" sample reseeded.png --seed 9 >/dev/null
"$inspect" sample shifted.png --width 1700 --height 1500 --radius 560 >/dev/null
"$inspect" sample small-disc.png --radius 420 >/dev/null  # no disc in the band
printf 'not a photograph\n' > text.png                    # unreadable
photos=(disc.png small-disc.png blurred.png text.png missing.png reseeded.png shifted.png)

# Runs the batch into folder $1 with $2 workers; its log is kept as $1.log.
run_batch() {
    local out=$1 jobs=$2 status=0
    rm -f D:/1.log
    "$inspect" batch "${photos[@]}" --out "$out" --jobs "$jobs" --save-frame \
        >"$out.json" 2>"$out.err" || status=$?
    if [ "$status" -ne 1 ]; then
        cat "$out.err" >&2
        fail "batch --jobs $jobs exited $status, not 1 (some photographs fail)"
    fi
    # The lines name the frames, which lie in the batch's own folder.
    touch D:/1.log
    sed "s#^$out/##" D:/1.log | sort > "$out.log"
}

run_batch serial 1
run_batch parallel 4

# The mix holds what it claims: successes and failures.
grep -q '"succeeded": [2-9]' serial.json || fail "fewer than 2 successes: $(cat serial.json)"
grep -q '"failed": [3-9]' serial.json || fail "fewer than 3 failures: $(cat serial.json)"
[ "$(wc -l < serial.log)" -ge 2 ] || fail "fewer than 2 failure-log lines"  # unreadable, missing

cmp serial.log parallel.log || fail "the failure-log lines differ"
(cd serial && find . -type f | sort) > serial.files
(cd parallel && find . -type f | sort) > parallel.files
cmp serial.files parallel.files || fail "the written files differ"
while read -r name; do
    case $name in
        *.png) cmp "serial/$name" "parallel/$name" ;;
        # Text may name the batch's own folder (the report quotes log lines).
        *) sed 's#serial/#parallel/#g' "serial/$name" | cmp - "parallel/$name" ;;
    esac || fail "parallel/${name#./} differs"
done < serial.files
echo "batch of ${#photos[@]} photographs, 4 workers: $(cat parallel.json)"
