# Prints the part of a machine-readable Debian copyright file that covers the
# files a build used: every "Files:" paragraph one of whose patterns is "*" (when
# "*" is among the prefixes) or starts with one of the prefixes and not with an
# excluded one, followed by the stand-alone "License:" paragraphs those
# paragraphs name.
#
# usage: awk -v include="* dir/ other/" [-v exclude="dir/tests/"] -f dep5_excerpt.awk copyright
BEGIN {
    RS = ""
    FS = "\n"
    n_include = split(include, includes, " ")
    n_exclude = split(exclude, excludes, " ")
    n_wanted = 0
}

function starts_with(text, prefix) {
    return substr(text, 1, length(prefix)) == prefix
}

function pattern_wanted(pattern,    i) {
    for (i = 1; i <= n_exclude; i++)
        if (starts_with(pattern, excludes[i])) return 0
    for (i = 1; i <= n_include; i++) {
        if (includes[i] == "*") { if (pattern == "*") return 1 }
        else if (starts_with(pattern, includes[i])) return 1
    }
    return 0
}

# The licence names of a "License:" value: "A and B", "A or B", "A, B".
function note_licences(value,    names, count, i, name) {
    gsub(/[()]/, " ", value)
    count = split(tolower(value), names, / +(and|or) +|, *| +/)
    for (i = 1; i <= count; i++) {
        name = names[i]
        if (name == "" || name == "and" || name == "or" || name in wanted) continue
        wanted[name] = 1
        order[++n_wanted] = name
    }
}

{
    if ($1 ~ /^Files:/) {
        keep = 0
        in_files = 1
        for (i = 1; i <= NF; i++) {
            line = $i
            if (i > 1 && line ~ /^[A-Za-z-]+:/) in_files = 0
            if (!in_files) continue
            sub(/^Files:/, "", line)
            count = split(line, patterns, /[ \t]+/)
            for (j = 1; j <= count; j++)
                if (patterns[j] != "" && pattern_wanted(patterns[j])) keep = 1
        }
        if (!keep) next
        print $0
        print ""
        for (i = 1; i <= NF; i++)
            if ($i ~ /^License:/) { value = $i; sub(/^License: */, "", value); note_licences(value) }
    } else if ($1 ~ /^License:/) {
        name = $1
        sub(/^License: */, "", name)
        standalone[tolower(name)] = $0
    }
}

END {
    for (i = 1; i <= n_wanted; i++)
        if (order[i] in standalone) { print standalone[order[i]]; print "" }
}
