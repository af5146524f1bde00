# shellcheck shell=bash disable=SC2034  # its variables are read by the calling scripts
# Debian's source packages for the third-party builds (build-opencv-*.sh,
# fetch-sources.sh), fetched with Debian's patches applied.  Source it from
# bash after lib/log.sh, with CACHE_ROOT set to the calling script's cache
# folder.
#
#   fetch_sources PKG...     makes the scripts' own apt configuration know
#                            Debian's source packages, then fetches the newest
#                            fetchable source of each PKG, Debian's patches
#                            applied; sets SRC_DIR[PKG] and SRC_VER[PKG]
#   source_key_lines PKG...  "PKG=VERSION" of each fetched source, for a key
#   safe_ver VERSION         the version as it appears in a source's folder
#
# Sources are fetched once into <SOURCES_CACHE>/src, shared by all the builds
# (${QUENLAR_SOURCES_CACHE:-/var/cache/quenlar-sources}; <CACHE_ROOT>/src links
# there), read-only there: builds happen out of tree; the release's notices
# read the licences from there.  A version fetched before is reused without
# network access; one the archive does not serve (HTTP 404) is skipped for
# UNAVAILABLE_TTL_MIN minutes and the next older version tried.

: "${CACHE_ROOT:?set CACHE_ROOT before sourcing debian-sources.sh}"
SOURCES_CACHE="${QUENLAR_SOURCES_CACHE:-/var/cache/quenlar-sources}"
SRC_ROOT="$CACHE_ROOT/src"
UNAVAILABLE_TTL_MIN=${UNAVAILABLE_TTL_MIN:-1440}
DEBIAN_SOURCES_DIR="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")"
# shellcheck source=scripts/lib/apt-archive.sh
. "$DEBIAN_SOURCES_DIR/apt-archive.sh"

source_key_lines() {
    local p
    for p in "$@"; do printf '%s=%s\n' "$p" "${SRC_VER[$p]}"; done
}

# ---------------------------------------------------------------------------
# An apt configuration of the scripts' own for Debian's source packages.  The
# machine's apt is never written to: the source entries (the machine's binary
# entries as deb-src, with their Signed-By), the package lists and apt's cache
# live under <SOURCES_CACHE>/apt, and every apt-get and apt-cache call for
# sources is given them with -o.  The machine's own configuration files
# (apt.conf.d, keyrings, preferences) are read as usual.
# ---------------------------------------------------------------------------
SRC_APT_DIR="$SOURCES_CACHE/apt"
SRC_APT_OPTIONS=(
    -o "Dir::Etc::SourceList=$SRC_APT_DIR/sources.list"
    -o "Dir::Etc::SourceParts=$SRC_APT_DIR/sources.list.d"
    -o "Dir::State::Lists=$SRC_APT_DIR/lists"
    -o "Dir::Cache=$SRC_APT_DIR/cache"
)
src_apt_get() { apt-get "${SRC_APT_OPTIONS[@]}" "$@"; }
src_apt_cache() { apt-cache "${SRC_APT_OPTIONS[@]}" "$@"; }

have_src_index() {
    local out
    out=$(src_apt_cache showsrc opencv 2>/dev/null || true)
    case "$out" in *"Version: "*) return 0 ;; *) return 1 ;; esac
}

# The source index is made once and then reused without network access, as
# the fetched sources are; a machine whose binary entries change gets a new
# one (the entries are compared with those it was made from).
debian_source_index() {
    local entries fetch_log
    # dpkg-source unpacks and patches the sources; the installer also removes
    # the source list that release 1.1 wrote into the machine's apt.
    sh "$DEBIAN_SOURCES_DIR/../install-packages.sh" sources >&2
    mkdir -p "$SRC_APT_DIR"
    exec 7>"$SRC_APT_DIR/.lock"
    flock 7
    entries=$(apt_source_stanzas)
    [ -n "$entries" ] || die "apt's sources name no Debian archive to take source packages from"
    if [ "$entries" = "$(cat "$SRC_APT_DIR/sources.list.d/debian-src.sources" 2>/dev/null)" ] && have_src_index; then
        exec 7>&-
        return 0
    fi
    log "apt-get update of the source indexes in $SRC_APT_DIR"
    rm -rf "$SRC_APT_DIR/sources.list.d" "$SRC_APT_DIR/lists" "$SRC_APT_DIR/cache"
    mkdir -p "$SRC_APT_DIR/sources.list.d" "$SRC_APT_DIR/lists/partial" "$SRC_APT_DIR/cache"
    : > "$SRC_APT_DIR/sources.list"
    printf '%s\n' "$entries" > "$SRC_APT_DIR/sources.list.d/debian-src.sources"
    fetch_log=$(mktemp "${TMPDIR:-/tmp}/quenlar-index-XXXXXX")
    if ! src_apt_get update -q > "$fetch_log" 2>&1 || grep -q '^E: ' "$fetch_log"; then
        rm -rf "$SRC_APT_DIR/sources.list.d"
        die "apt-get update of the source indexes failed: $(failure_detail "$fetch_log") (full log: $fetch_log)"
    fi
    rm -f "$fetch_log"
    have_src_index || die "apt knows no source package 'opencv' in the archives of $SRC_APT_DIR/sources.list.d"
    exec 7>&-
}

# ---------------------------------------------------------------------------
# Source packages
# ---------------------------------------------------------------------------
versions_desc() {  # versions apt lists for source package $1, newest first
    local pkg=$1 v sorted=() i j
    while read -r v; do
        [ -n "$v" ] || continue
        case " ${sorted[*]-} " in *" $v "*) continue ;; esac
        sorted+=("$v")
    done < <(src_apt_cache showsrc "$pkg" 2>/dev/null | awk '/^Package: /{p=$2} /^Version: /{if (p=="'"$pkg"'") print $2}')
    # insertion sort with dpkg's ordering
    for ((i = 1; i < ${#sorted[@]}; i++)); do
        v=${sorted[i]}; j=$((i - 1))
        while [ "$j" -ge 0 ] && dpkg --compare-versions "${sorted[j]}" lt "$v"; do
            sorted[j + 1]=${sorted[j]}; j=$((j - 1))
        done
        sorted[j + 1]=$v
    done
    printf '%s\n' "${sorted[@]}"
}

safe_ver() { printf '%s' "$1" | tr ':~' '_-'; }

# Checks that every patch in debian/patches/series is recorded as applied.
check_patches() {
    local tree=$1 series applied
    [ -f "$tree/debian/patches/series" ] || return 0
    series=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' "$tree/debian/patches/series")
    [ -n "$series" ] || return 0
    [ -f "$tree/.pc/applied-patches" ] || { log "no .pc/applied-patches in $tree"; return 1; }
    applied=$(cat "$tree/.pc/applied-patches")
    if [ "$series" != "$applied" ]; then
        log "patches in series and applied differ in $tree"
        return 1
    fi
    log "  $(printf '%s\n' "$series" | wc -l) Debian patches applied in $(basename "$tree")"
}

# The fetched trees are shared by every build that uses them: SRC_ROOT, the
# calling script's <CACHE_ROOT>/src, where its builds and the release's
# notices look for them, is a link to <SOURCES_CACHE>/src.  A folder left there
# by an earlier version is replaced.
link_source_root() {
    local shared
    mkdir -p "$SOURCES_CACHE/src" "$CACHE_ROOT"
    shared=$(readlink -f "$SOURCES_CACHE/src")
    [ "$(readlink -f "$SRC_ROOT")" = "$shared" ] && return 0
    if [ -d "$SRC_ROOT" ] && [ ! -L "$SRC_ROOT" ]; then
        log "replacing $SRC_ROOT by the shared sources in $shared"
        rm -rf "$SRC_ROOT"
    fi
    ln -sfn "$shared" "$SRC_ROOT"
}

declare -A SRC_DIR SRC_VER
fetch_sources() {
    local p
    debian_source_index
    link_source_root
    for p in "$@"; do fetch_source "$p"; done
}

fetch_source() {
    local pkg=$1
    mkdir -p "$SRC_ROOT"
    # One fetcher per package at a time: a second script waits, then reuses.
    exec 8>"$SRC_ROOT/.lock-$pkg"
    flock 8
    fetch_source_locked "$pkg"
    exec 8>&-
    log "source $pkg ${SRC_VER[$pkg]}"
}

fetch_source_locked() {
    local pkg=$1 v base tree fetch_log
    while read -r v; do
        [ -n "$v" ] || continue
        base="$SRC_ROOT/${pkg}_$(safe_ver "$v")"
        if [ -f "$base/.ok" ]; then
            SRC_DIR[$pkg]="$base/tree"; SRC_VER[$pkg]=$v
            return 0
        fi
        if [ -f "$base.unavailable" ] &&
           [ -n "$(find "$base.unavailable" -mmin -"$UNAVAILABLE_TTL_MIN" 2>/dev/null)" ]; then
            continue
        fi
        log "fetching source $pkg=$v"
        rm -rf "$base"
        mkdir -p "$base/dl"
        if id _apt >/dev/null 2>&1; then chown _apt "$base/dl"; fi
        # The log is kept outside the cache, where a full disk cannot lose it.
        fetch_log=$(mktemp "${TMPDIR:-/tmp}/quenlar-fetch-XXXXXX")
        if (cd "$base/dl" && src_apt_get source -qq "$pkg=$v" 2>"$fetch_log" >&2); then
            rm -f "$fetch_log"
            tree=$(find "$base/dl" -mindepth 1 -maxdepth 1 -type d | sed -n 1p)
            [ -n "$tree" ] || die "apt-get source $pkg=$v unpacked nothing"
            check_patches "$tree" || die "Debian patches not applied in $tree"
            mv "$tree" "$base/tree"
            rm -rf "$base/dl"
            printf '%s\n' "$v" > "$base/.ok"
            rm -f "$base.unavailable"
            SRC_DIR[$pkg]="$base/tree"; SRC_VER[$pkg]=$v
            return 0
        fi
        # Only a version the archive does not serve (HTTP 404) is skipped;
        # any other failure (network, disk) stops the build.
        grep -q ' 404 ' "$fetch_log" ||
            die "fetching source $pkg=$v failed: $(failure_detail "$fetch_log") (full log: $fetch_log)"
        rm -f "$fetch_log"
        log "  $pkg=$v is not served by the archive; trying an older version"
        rm -rf "$base"
        touch "$base.unavailable"
    done < <(versions_desc "$pkg")
    die "no version of source package $pkg could be fetched"
}
