#!/usr/bin/env bash
# How scripts/lib/apt-archive.sh reads a machine's apt sources, in both of
# apt's formats: in a mount namespace of this test's own, /etc/apt is replaced
# by each case's files, and the archive's URI and the source stanzas made from
# them are compared with what the case expects:
#   - a deb822 stanza's fields are kept as they stand, an inline Signed-By key
#     block included; a stanza with Enabled: no is left out; suites of other
#     releases are dropped; the URI is the first of the stanza serving the
#     machine's release;
#   - a one-line entry's options become the deb822 fields of the same meaning,
#     comments are dropped and deb-src lines are not binary entries;
#   - with no entry for the machine's release, every binary entry is taken
#     for the sources, and no URI is given.
#
# usage: apt_archive_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(readlink -f "$1")
. "$(dirname "$0")/checks.sh" apt-archive
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ -n "$release" ] || { fail "no VERSION_CODENAME in /etc/os-release"; finish; }

# Each case: a folder with etc/ (the files of /etc/apt), uri (the expected
# archive) and stanzas (the expected source stanzas).
case_dir() { mkdir -p "$work/$1/etc/sources.list.d"; echo "$work/$1"; }

c=$(case_dir deb822)
cat > "$c/etc/sources.list.d/debian.sources" <<EOF
# a comment
Types: deb deb-src
URIs: http://one.example/debian http://two.example/debian
Suites: oldstable-only $release $release-updates
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
Enabled: no
URIs: http://disabled.example/debian
Suites: $release
Components: main
EOF
echo http://one.example/debian > "$c/uri"
cat > "$c/stanzas" <<EOF
Types: deb-src
URIs: http://one.example/debian http://two.example/debian
Suites: $release $release-updates
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----
EOF

c=$(case_dir one-line)
cat > "$c/etc/sources.list" <<EOF
# deb http://commented.example/debian $release main
deb-src http://source.example/debian $release main
deb [arch=amd64,arm64 signed-by=/usr/share/keyrings/one.gpg] http://one.example/debian $release main non-free  # tail
deb http://security.example/debian-security $release-security main
deb http://other.example/debian other-release main
EOF
echo http://one.example/debian > "$c/uri"
cat > "$c/stanzas" <<EOF
Types: deb-src
URIs: http://one.example/debian
Suites: $release
Components: main non-free
Architectures: amd64 arm64
Signed-By: /usr/share/keyrings/one.gpg

Types: deb-src
URIs: http://security.example/debian-security
Suites: $release-security
Components: main
EOF

c=$(case_dir other-release)
cat > "$c/etc/sources.list.d/other.sources" <<EOF
Types: deb
URIs: http://other.example/debian
Suites: other-release
Components: main
EOF
cat > "$c/etc/sources.list.d/more.list" <<EOF
deb http://more.example/debian more-release main
EOF
: > "$c/uri"
cat > "$c/stanzas" <<EOF
Types: deb-src
URIs: http://other.example/debian
Suites: other-release
Components: main

Types: deb-src
URIs: http://more.example/debian
Suites: more-release
Components: main
EOF

for c in "$work"/*/; do
  name=$(basename "$c")
  # shellcheck disable=SC2016  # expanded by the inner shell
  if ! unshare --mount --propagation private bash -euc '
      mount --bind "$2/etc" /etc/apt
      . "$1/scripts/lib/apt-archive.sh"
      debian_archive_uri > "$2/uri.got"
      apt_source_stanzas > "$2/stanzas.got"' apt "$source_dir" "$c" 2> "$c/stderr"; then
    fail "$name: reading the sources failed: $(tail -n 1 "$c/stderr")"
    continue
  fi
  for what in uri stanzas; do
    cmp -s "$c/$what" "$c/$what.got" ||
      fail "$name: the $what differ from the expected: $(diff "$c/$what" "$c/$what.got" | head -n 8)"
  done
done

finish "apt's sources of both formats read into the archive's URI and the source stanzas"
