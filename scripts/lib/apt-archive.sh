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
