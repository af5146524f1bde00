# shellcheck shell=bash
# The Debian archive this machine's apt already uses, read from its own
# sources (deb822 files in /etc/apt/sources.list.d/*.sources and one-line
# entries in /etc/apt/sources.list and /etc/apt/sources.list.d/*.list), so that
# no script of the project names an archive's host.  Source it from bash.
#
#   apt_deb_entries             one line "URI SUITE COMPONENTS..." per suite of
#                               every enabled binary (deb) entry
#   apt_archive_uri SUITE       the URI of the first entry serving SUITE
#   debian_archive_uri          the URI serving this machine's own release
#                               (VERSION_CODENAME of /etc/os-release)
#   debian_security_uri         the URI serving <release>-security, if any
#   apt_source_stanzas          the same archives as deb822 source (deb-src)
#                               stanzas, each with the options of its binary
#                               entry (Signed-By, Architectures, ...), limited
#                               to this machine's release and its -updates,
#                               -security and other suites when it has any

apt_deb_entries() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Stanzas are separated by blank lines; a stanza with Enabled: no is skipped.
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && enabled != "no")
                    for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
                        print uris[i], suites[j], comps
                types = ""; enabled = ""; comps = ""; nu = 0; ns = 0
            }
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
                if (key == "types") types = $0
                else if (key == "enabled") enabled = tolower($0)
                else if (key == "uris") nu = split($0, uris, " ")
                else if (key == "suites") ns = split($0, suites, " ")
                else if (key == "components") comps = $0
            }
            END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # "deb [options] URI SUITE COMPONENTS..."
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
            awk '$1 == "deb" && NF >= 3 { $1 = ""; sub(/^ +/, ""); print }'
    done
}

apt_archive_uri() {
    apt_deb_entries | awk -v s="$1" '$2 == s { print $1; exit }'
}

host_release() { (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:-}"); }

debian_archive_uri() { apt_archive_uri "$(host_release)"; }

debian_security_uri() { apt_archive_uri "$(host_release)-security"; }

# apt_source_stanzas: the machine's enabled binary entries of its own release
# (suites "<release>" and "<release>-*"), written as deb822 stanzas of Types
# deb-src.  Every other field of a deb822 stanza is kept as it stands, its
# continuation lines included (an inline Signed-By key block); a one-line
# entry's options become the deb822 fields of the same meaning.  When no entry
# serves the release, every binary entry is taken.
apt_source_stanzas() {
    local release out
    release=$(host_release)
    out=$(apt_source_stanzas_of "$release")
    [ -n "$out" ] || out=$(apt_source_stanzas_of "")
    printf '%s
' "$out"
}

apt_source_stanzas_of() {  # RELEASE ("" takes every suite)
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v release="$1" '
            function keep(suite) { return release == "" || suite == release || index(suite, release "-") == 1 }
            function flush(   i, n, list, kept) {
                if (nf && types ~ /(^| )deb( |$)/ && enabled != "no") {
                    n = split(suites, list, " "); kept = ""
                    for (i = 1; i <= n; i++) if (keep(list[i])) kept = kept (kept == "" ? "" : " ") list[i]
                    if (kept != "") {
                        print "Types: deb-src"
                        for (i = 1; i <= nf; i++)
                            if (name[i] == "suites") print "Suites: " kept
                            else if (name[i] != "types" && name[i] != "enabled") print text[i]
                        print ""
                    }
                }
                nf = 0; types = ""; enabled = ""; suites = ""
            }
            /^#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            /^[[:space:]]/ { if (nf) text[nf] = text[nf] "\n" $0; next }
            {
                key = tolower($1); sub(/:.*/, "", key)
                value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
                nf++; name[nf] = key; text[nf] = $0
                if (key == "types") types = value
                else if (key == "enabled") enabled = tolower(value)
                else if (key == "suites") suites = value
            }
            END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # "deb [option=value ...] URI SUITE COMPONENTS..."
        sed -e 's/#.*//' "$f" | awk -v release="$1" '
            function keep(suite) { return release == "" || suite == release || index(suite, release "-") == 1 }
            $1 != "deb" { next }
            {
                line = $0; sub(/^[[:space:]]*deb[[:space:]]+/, "", line); options = ""
                if (substr(line, 1, 1) == "[") {
                    end = index(line, "]"); if (!end) next
                    options = substr(line, 2, end - 2); line = substr(line, end + 1)
                }
                n = split(line, word, " "); if (n < 2 || !keep(word[2])) next
                print "Types: deb-src"; print "URIs: " word[1]; print "Suites: " word[2]
                components = ""; for (i = 3; i <= n; i++) components = components (i > 3 ? " " : "") word[i]
                if (components != "") print "Components: " components
                m = split(options, option, " ")
                for (i = 1; i <= m; i++) {
                    eq = index(option[i], "="); if (!eq) continue
                    key = substr(option[i], 1, eq - 1); value = substr(option[i], eq + 1)
                    gsub(/,/, " ", value)
                    if (key == "arch") key = "Architectures"
                    else if (key == "lang") key = "Languages"
                    else if (key == "target") key = "Targets"
                    else if (key == "signed-by") key = "Signed-By"
                    else if (key == "trusted") key = "Trusted"
                    print key ": " value
                }
                print ""
            }'
    done
}
