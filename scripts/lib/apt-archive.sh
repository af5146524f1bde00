# shellcheck shell=bash
# The Debian archive this machine's apt already uses, read from its own
# sources (deb822 files in /etc/apt/sources.list.d/*.sources and one-line
# entries in /etc/apt/sources.list and /etc/apt/sources.list.d/*.list), so that
# no script of the project names an archive's host.  Source it from bash.
#
#   apt_deb_stanzas             every enabled binary (deb) entry, of either
#                               format, as one deb822 stanza: "Types: deb"
#                               first, then its other fields as they stand
#                               (continuation lines included: an inline
#                               Signed-By key block); a one-line entry's
#                               options become the fields of the same meaning
#   debian_archive_uri          the first URI of the first entry serving this
#                               machine's own release (VERSION_CODENAME of
#                               /etc/os-release)
#   apt_source_stanzas          the same archives as deb822 source (deb-src)
#                               stanzas, each with the options of its binary
#                               entry, limited to this machine's release and
#                               its -updates, -security and other suites when
#                               it has any
#
# Only apt_deb_stanzas reads apt's files; the others read its stanzas.

apt_deb_stanzas() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Stanzas are separated by blank lines; a stanza with Enabled: no is skipped.
        awk '
            function flush(   i) {
                if (nf && types ~ /(^| )deb( |$)/ && enabled != "no") {
                    print "Types: deb"
                    for (i = 1; i <= nf; i++) if (name[i] != "types" && name[i] != "enabled") print text[i]
                    print ""
                }
                nf = 0; types = ""; enabled = ""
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
            }
            END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # "deb [option=value ...] URI SUITE COMPONENTS..."
        sed -e 's/#.*//' "$f" | awk '
            $1 != "deb" { next }
            {
                line = $0; sub(/^[[:space:]]*deb[[:space:]]+/, "", line); options = ""
                if (substr(line, 1, 1) == "[") {
                    end = index(line, "]"); if (!end) next
                    options = substr(line, 2, end - 2); line = substr(line, end + 1)
                }
                n = split(line, word, " "); if (n < 2) next
                print "Types: deb"; print "URIs: " word[1]; print "Suites: " word[2]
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

host_release() { (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:-}"); }

debian_archive_uri() {
    apt_deb_stanzas | awk -v release="$(host_release)" '
        function flush(   i, n, suite) {
            n = split(suites, suite, " ")
            for (i = 1; i <= n && !found; i++) if (suite[i] == release) { split(uris, uri, " "); print uri[1]; found = 1 }
            uris = ""; suites = ""
        }
        found { exit }
        /^$/ { flush(); next }
        {
            key = tolower($1); value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
            if (key == "uris:") uris = value
            else if (key == "suites:") suites = value
        }
        END { flush() }'
}

# apt_source_stanzas: the machine's enabled binary entries of its own release
# (suites "<release>" and "<release>-*") as stanzas of Types deb-src, their
# other suites left out; when no entry serves the release, every binary entry.
apt_source_stanzas() {
    local release stanzas out
    release=$(host_release)
    stanzas=$(apt_deb_stanzas)
    out=$(apt_source_stanzas_of "$release" <<<"$stanzas")
    [ -n "$out" ] || out=$(apt_source_stanzas_of "" <<<"$stanzas")
    printf '%s\n' "$out"
}

apt_source_stanzas_of() {  # RELEASE ("" takes every suite); the stanzas on stdin
    awk -v release="$1" '
        function keep(suite) { return release == "" || suite == release || index(suite, release "-") == 1 }
        function flush(   i, n, list, kept) {
            if (nf) {
                n = split(suites, list, " "); kept = ""
                for (i = 1; i <= n; i++) if (keep(list[i])) kept = kept (kept == "" ? "" : " ") list[i]
                if (kept != "") {
                    print "Types: deb-src"
                    for (i = 1; i <= nf; i++)
                        if (name[i] == "suites") print "Suites: " kept
                        else if (name[i] != "types") print text[i]
                    print ""
                }
            }
            nf = 0; suites = ""
        }
        /^$/ { flush(); next }
        /^[[:space:]]/ { if (nf) text[nf] = text[nf] "\n" $0; next }
        {
            key = tolower($1); sub(/:.*/, "", key)
            nf++; name[nf] = key; text[nf] = $0
            if (key == "suites") { suites = $0; sub(/^[^:]*:[[:space:]]*/, "", suites) }
        }
        END { flush() }'
}
