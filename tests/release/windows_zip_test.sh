#!/usr/bin/env bash
# The Windows zip as a Windows user unpacks it: every listed file; the licence
# in the archive's comment; the version resources of both DLLs and of the
# program read back and equal to the release's version; the DLLs' exports and
# that they need nothing but Windows itself. Then, under Wine:
#   - quenlar-inspect.exe --version;
#   - the Windows host test program against the zip's DLLs, its files compared
#     with the Linux library's;
#   - quenlar-inspect.exe from the zip (findcircles, score, overlay and a batch
#     of two photographs) against the Linux program, every record and file
#     compared byte for byte.
#
# STATE keeps what is worth keeping between runs: the Wine prefixes, and the
# folder where the host test program runs beside the zip's DLLs.
#
# usage: windows_zip_test.sh ZIP VERSION WINDOWS_BUILD LINUX_QUENLAR_INSPECT STATE
set -euo pipefail
zip=$(readlink -f "$1") version=$2 windows_build=$(readlink -f "$3")
linux_inspect=$(readlink -f "$4")
state=$(mkdir -p "$5" && cd "$5" && pwd)
export WINEPREFIX=$state/wine-prefix WINEDEBUG=-all
# The host test's missing photographs would each print a decoder warning.
export OPENCV_LOG_LEVEL=ERROR
windows_tests=$(cd "$(dirname "$0")/../windows" && pwd)
top=quenlar-$version-windows-x86_64
. "$(dirname "$0")/checks.sh" zip

unzip -q "$zip" -d "$work"
root=$work/$top
for file in bin/Quenlar.dll bin/Brinvale.dll bin/quenlar-inspect.exe include/quenlar.h \
            include/brinvale/library.h "share/java/quenlar-jna-$version.jar" \
            README.md LICENSE CHANGELOG.md THIRD-PARTY-NOTICES; do
  [ -f "$root/$file" ] || fail "the zip lacks $top/$file"
done
# The pages the README links, beside it and under share/doc/quenlar/.
for page in $(grep -o '](docs/[^)#]*' "$root/README.md" | sed 's/^](//' | sort -u); do
  for place in "$page" "share/doc/quenlar/$page"; do
    [ -f "$root/$place" ] || fail "the README links $page; the zip lacks $top/$place"
  done
done
unzip -z "$zip" | grep -q "SPDX-License-Identifier: Apache-2.0" ||
  fail "the zip's comment gives no SPDX licence"

# ---- version resources ---------------------------------------------------------------
IFS=. read -r major minor patch <<< "$version"
for file in Quenlar.dll Brinvale.dll quenlar-inspect.exe; do
  resource=$(x86_64-w64-mingw32-windres -i "$root/bin/$file" -O rc 2>&1) ||
    { fail "$file: no version resource could be read ($resource)"; continue; }
  for line in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
              "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
              "VALUE \"ProductName\", \"Quenlar\"" "VALUE \"OriginalFilename\", \"$file\""; do
    grep -qF "$line" <<< "$resource" || fail "$file: the version resource lacks $line"
  done
  grep -q 'VALUE "FileDescription", "..*"' <<< "$resource" || fail "$file: no FileDescription"
  grep -q 'VALUE "LegalCopyright", ".*Apache-2.0"' <<< "$resource" || fail "$file: no licence in LegalCopyright"
done

# ---- exports and imports ---------------------------------------------------------------
exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { exit }' |
    sort | tr '\n' ' '
}
[ "$(exports "$root/bin/Quenlar.dll")" = "calcRatio convertString findcircles getStruct1 getscore " ] ||
  fail "Quenlar.dll exports [$(exports "$root/bin/Quenlar.dll")]"
[ "$(exports "$root/bin/Brinvale.dll")" = "getStructTest11 " ] ||
  fail "Brinvale.dll exports [$(exports "$root/bin/Brinvale.dll")]"
# Windows' own DLLs only: the C runtime, the kernel and, where the stack
# protector is linked in, advapi32.dll, whose random numbers seed its canary.
for row in "Quenlar.dll|advapi32.dll " "Brinvale.dll|" "quenlar-inspect.exe|advapi32.dll "; do
  file=${row%%|*}
  imports=$(x86_64-w64-mingw32-objdump -p "$root/bin/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' |
            tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  [ "$imports" = "${row#*|}kernel32.dll msvcrt.dll " ] || fail "$file needs [$imports] beyond Windows itself"
done

# ---- under Wine ---------------------------------------------------------------------
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine64 wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
printed=$(cd "$root/bin" && wine64 ./quenlar-inspect.exe --version | tr -d '\r')
[ "$printed" = "quenlar-inspect $version" ] || fail "quenlar-inspect.exe --version printed '$printed'"

# The host test program of the Windows build, beside the zip's DLLs.
host=$state/host
rm -f "$host"/*.exe "$host"/*.dll
mkdir -p "$host"
cp "$windows_build/windows_host_test.exe" "$root/bin/Quenlar.dll" "$root/bin/Brinvale.dll" "$host/"
sh "$windows_tests/run_wine_tests.sh" "$host" "$linux_inspect" ||
  fail "the Windows host test on the zip's DLLs"

# The zip's program against the Linux one.
sh "$windows_tests/run_wine_inspect.sh" "$root/bin" "$linux_inspect" ||
  fail "quenlar-inspect.exe from the zip against the Linux program"

finish "the zip holds every listed file at version $version; its programs agree with the Linux build"
