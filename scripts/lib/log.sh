# shellcheck shell=bash
# Progress and errors of the scripts, on stderr, each line tagged with the
# script's name.  Source it from bash after setting LOG_TAG.
#
#   log TEXT...                 one progress line
#   die TEXT...                 one error line, then exit 1
#   failure_detail LOG [MARK]   the line of a step's log that says what failed

: "${LOG_TAG:?set LOG_TAG before sourcing log.sh}"

log() { printf '[%s] %s\n' "$LOG_TAG" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# failure_detail LOG [MARK]: what went wrong, from a step's log: the first
# line that reports an error after the last line starting with MARK (with the
# line after it when it ends in a colon), else the log's last line.
failure_detail() {
    awk -v mark="${2:-}" '
        mark != "" && index($0, mark) == 1 { first = ""; want_next = 0; next }
        want_next && NF { first = first " " $0; want_next = 0 }
        first == "" && /(^E: |^CMake Error|[Ee]rror[: ]|\*\*\*|No space left|Failed to fetch)/ {
            first = $0; want_next = ($0 ~ /:[[:space:]]*$/)
        }
        NF { last = $0 }
        END { print (first != "" ? first : last) }' "$1" | sed -e 's/^[[:space:]]*//' -e 's/  */ /g'
}
