#!/usr/bin/env bash
# Installs everything needed to cross-build the Windows x86-64 DLLs with
# MinGW-w64, their OpenCV from Debian's source packages included, and to run
# the results under Wine (the lists mingw, sources and source-builds of
# scripts/packages.txt), and gives Wine's loader its wine64 command.  Packages
# already installed are skipped; when nothing is missing the script does not
# touch the network and returns at once.
set -euo pipefail

LOG_TAG=install-windows-deps
# shellcheck source=scripts/lib/log.sh
. "$(dirname "$0")/lib/log.sh"

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

sh "$(dirname "$0")/install-packages.sh" mingw sources source-builds

# Debian's wine64 package keeps its loader at /usr/lib/wine/wine64 and puts
# only the `wine` wrapper on PATH; give the loader a `wine64` command too.
if ! command -v wine64 >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
    log "linking /usr/local/bin/wine64 -> /usr/lib/wine/wine64"
    $SUDO ln -sf /usr/lib/wine/wine64 /usr/local/bin/wine64
fi

# Sanity checks of the commands the build uses.
for c in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix \
         x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump \
         wine64 cmake ninja nasm dpkg-source; do
    command -v "$c" >/dev/null 2>&1 || die "command $c not found after install"
done
log "ok"
