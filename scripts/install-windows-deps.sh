#!/usr/bin/env bash
# Installs, with apt-get, everything needed to cross-build the Windows x86-64
# DLLs with MinGW-w64 and to run the results under Wine:
#   - the posix-threads MinGW-w64 C/C++ compilers and binutils (windres, objdump)
#   - wine64 (plus the `wine` package where the wine64 command needs it)
#   - dpkg-dev, so `apt-get source` can unpack and patch Debian source packages
#   - cmake, ninja, make, pkg-config, nasm (libjpeg-turbo's SIMD code)
#   - libeigen3-dev: header-only Eigen, which OpenCV's core uses for cv::eigen
#     in Debian's own build, so the cross build uses it too
#   - llvm-14: llvm-dlltool writes the import libraries of Microsoft's format
#     (Quenlar.lib, Brinvale.lib) from the .def files
# Packages already installed are skipped; when nothing is missing the script
# does not touch the network and returns at once.
set -euo pipefail

log() { printf '[install-windows-deps] %s\n' "$*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

sh "$(dirname "$0")/install-packages.sh" \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    mingw-w64-x86-64-dev mingw-w64-tools wine64 wine dpkg-dev cmake ninja-build make llvm-14 \
    pkg-config nasm libeigen3-dev xz-utils ca-certificates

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
    if ! command -v "$c" >/dev/null 2>&1; then
        log "error: command $c not found after install"
        exit 1
    fi
done
log "ok"
