#!/bin/sh
# Installs the Debian packages of the named lists of scripts/packages.txt that
# are not installed yet, without recommended extras; updates the package
# lists first, once, only when something is missing.
#
# usage: scripts/install-packages.sh LIST...
set -eu
[ $# -ge 1 ] || { echo "usage: $0 LIST... (the lists of $(dirname "$0")/packages.txt)" >&2; exit 2; }
lists=$(dirname "$0")/packages.txt
# The packages of the named lists, one a line; an unknown name is an error.
packages=$(awk -v names=" $* " '
    /^#/ || /^[[:space:]]*$/ { next }
    /^[^[:space:]]/ { name = $1; sub(/:$/, "", name); $1 = ""; known[name] = 1 }
    index(names, " " name " ") { for (i = 1; i <= NF; i++) print $i }
    END {
        n = split(names, asked, " ")
        for (i = 1; i <= n; i++) if (!(asked[i] in known)) { print "unknown package list: " asked[i] > "/dev/stderr"; bad = 1 }
        exit bad
    }' "$lists") || { echo "install-packages: the lists are in $lists" >&2; exit 2; }
# Release 1.1's source entries, written into the machine's apt without the
# Signed-By of its binary entries, make apt refuse every list; the source
# packages now have an apt configuration of their own in their cache.
old_source_list=/etc/apt/sources.list.d/quenlar-deb-src.list
if [ -f "$old_source_list" ]; then
  echo "removing $old_source_list, left by release 1.1: apt refuses its entries" >&2
  if [ "$(id -u)" -ne 0 ]; then sudo rm -f "$old_source_list"; else rm -f "$old_source_list"; fi
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    case " $missing " in *" $package "*) ;; *) missing="$missing $package" ;; esac
  fi
done
[ -z "$missing" ] && exit 0
# One installer at a time on this machine: parallel builds that each install
# what they miss would otherwise fail on dpkg's lock.
if [ -z "${QUENLAR_APT_LOCKED:-}" ] && command -v flock >/dev/null 2>&1; then
  QUENLAR_APT_LOCKED=1 exec flock /var/lock/quenlar-apt sh "$0" "$@"
fi
echo "installing:$missing" >&2
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >&2
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing >&2
