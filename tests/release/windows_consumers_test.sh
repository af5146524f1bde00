#!/usr/bin/env bash
# Windows C consumers of the unpacked zip, run under Wine beside the zip's
# DLLs, each built from tests/release/consumer through find_package(Quenlar)
# from the unpacked zip, without Microsoft's tools:
#   lld-link:  compiled by clang-cl for x86_64-pc-windows-msvc (Microsoft's ABI)
#              and linked by lld-link against lib/Quenlar.lib and
#              lib/Brinvale.lib, which the package picks for such a toolchain
#              (consumer/clang-cl-msvcrt.cmake);
#   mingw:     built with MinGW-w64, linked against MinGW's lib*.dll.a.
# Both must get successful records equal to those of the Linux build's library
# and write the same close-up and score square. Before that: the zip's lib/
# holds the import libraries, the .def files and the CMake package, and each
# import library names exactly its DLL and the DLL's exports.
#
# usage: windows_consumers_test.sh ZIP VERSION SOURCE_DIR LINUX_QUENLAR_INSPECT STATE
#   STATE keeps the Wine prefix between runs.
set -euo pipefail
zip=$(readlink -f "$1") version=$2 source_dir=$(readlink -f "$3")
linux_inspect=$(readlink -f "$4")
state=$(mkdir -p "$5" && cd "$5" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$state/wine-prefix WINEDEBUG=-all
top=quenlar-$version-windows-x86_64
mingw=/usr/x86_64-w64-mingw32
. "$here/checks.sh" windows-consumers
. "$here/consumer/records.sh"

unzip -q "$zip" -d "$work"
root=$work/$top
for file in Quenlar.lib Brinvale.lib libQuenlar.dll.a libBrinvale.dll.a Quenlar.def Brinvale.def \
            cmake/Quenlar/QuenlarConfig.cmake cmake/Quenlar/QuenlarConfigVersion.cmake \
            cmake/Quenlar/QuenlarTargets.cmake cmake/Quenlar/QuenlarImportLibraries.cmake; do
  [ -f "$root/lib/$file" ] || fail "the zip lacks $top/lib/$file"
done

# ---- each import library against its DLL -----------------------------------------
dll_exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }' |
    sort | tr '\n' ' '
}
for library in Quenlar Brinvale; do
  exports=$(dll_exports "$root/bin/$library.dll")
  # Microsoft's short import format: one member per export, naming the DLL.
  imports=$(llvm-readobj-14 --coff-imports "$root/lib/$library.lib" 2>/dev/null |
            sed -n 's/^Symbol: __imp_//p' | sort | tr '\n' ' ')
  [ "$imports" = "$exports" ] || fail "$library.lib imports [$imports], $library.dll exports [$exports]"
  formats=$(llvm-readobj-14 --file-headers "$root/lib/$library.lib" 2>/dev/null |
            sed -n 's/^Format: //p' | sort -u | tr '\n' ' ')
  case $formats in *COFF-import-file*) ;; *) fail "$library.lib holds no import objects of Microsoft's format ($formats)" ;; esac
  dlls=$(strings "$root/lib/$library.lib" | grep -ix "$library.dll" | sort -u | tr '\n' ' ')
  [ "$dlls" = "$library.dll " ] || fail "$library.lib names the DLL [$dlls], not $library.dll"
  mingw_imports=$(x86_64-w64-mingw32-nm "$root/lib/lib$library.dll.a" | sed -n 's/^.* I __imp_//p' |
                  sort | tr '\n' ' ')
  [ "$mingw_imports" = "$exports" ] ||
    fail "lib$library.dll.a imports [$mingw_imports], $library.dll exports [$exports]"
done

# ---- the reference and a photograph ----------------------------------------------------
"$linux_inspect" sample "$work/photo.png" >/dev/null
consumer_reference "$linux_inspect" "$work/photo.png"

# ---- the two consumers -----------------------------------------------------------------
# consumer_build WAY LOG CMAKE_ARGUMENTS...: the consumer built through
# find_package(Quenlar) from the unpacked zip, its program in $work/WAY.
consumer_build() {
  local way=$1 log=$2
  shift 2
  cmake -S "$here/consumer" -B "$work/$way-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$root" \
    "$@" > "$log" 2>&1 && cmake --build "$work/$way-build" --verbose >> "$log" 2>&1 &&
    mkdir -p "$work/$way" && cp "$work/$way-build/consumer.exe" "$work/$way/"
}
consumer_build lld-link "$work/lld-link.log" -DCMAKE_TOOLCHAIN_FILE="$here/consumer/clang-cl-msvcrt.cmake" ||
  { cat "$work/lld-link.log"; fail "the consumer does not build with clang-cl and lld-link through find_package(Quenlar)"; }
# linked_against WAY FILE...: the link of WAY named each FILE of the zip's lib/
# (on its command line or in its response file).
linked_against() {
  local way=$1 file
  shift
  for file in "$@"; do
    grep -rqF "$root/lib/$file" "$work/$way.log" "$work/$way-build/CMakeFiles/consumer.dir" ||
      fail "$way: the consumer was not linked against lib/$file"
  done
}
linked_against lld-link Quenlar.lib Brinvale.lib
consumer_build mingw "$work/mingw.log" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" ||
  { cat "$work/mingw.log"; fail "the consumer does not build with MinGW through find_package(Quenlar)"; }
linked_against mingw libQuenlar.dll.a libBrinvale.dll.a

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine64 wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
for way in lld-link mingw; do
  out=$work/$way
  [ -f "$out/consumer.exe" ] || continue
  imports=$(x86_64-w64-mingw32-objdump -p "$out/consumer.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
            sort | tr '\n' ' ')
  for library in Quenlar.dll Brinvale.dll; do
    case " $imports" in
      *" $library "*) ;;
      *) fail "$way: the consumer imports [$imports], not $library" ;;
    esac
  done
  cp "$root/bin/Quenlar.dll" "$root/bin/Brinvale.dll" "$out/"
  if ! records=$(cd "$out" && wine64 ./consumer.exe "$(winepath -w "$work/photo.png" 2>/dev/null)" \
                   closeup.png frame.png score.png); then
    fail "$way: the consumer's records are not all successes: $records"
    continue
  fi
  check_consumer_records "$way" "$records" "$out"
done
wineserver -w
finish "Windows consumers through find_package (clang-cl and lld-link against Quenlar.lib, MinGW): records and files as the Linux library's"
