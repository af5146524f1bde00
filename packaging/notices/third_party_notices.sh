#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES: for each shipped binary, the third-party
# components linked into it and the libraries it loads from the system, then
# each component with its licence texts.
#
# The list comes from the linker maps of the build itself: every archive that
# contributed a member and every startup object the linker loaded. An archive
# built from Debian sources into a cache (the MinGW build's, the natives') is
# traced to its source package through the cache's key file; a file of a
# Debian root that debian-root.sh made (the natives' build root) to the
# package of that root that installed it; any other file to the Debian package
# of this machine that installed it. A file that fits no known component
# stops the generation, so that the notices never fall behind a change of the
# build.
#
# The same trace, written with --trace, is what packaging/notices/
# bill_of_materials.py makes the release's CycloneDX bill of materials from, so
# that the notices and the bill of materials name the same components. Its
# lines, separated by tabs:
#   component ID NAME VERSION SPDX_EXPRESSION PACKAGE_URL
#   binary FILE_NAME PLATFORM BUILT_FILE COMPONENT_ID...
# (component lines first, in the notices' order; one binary line per binary).
#
# usage: third_party_notices.sh --out FILE [--trace FILE] --version V --jna-version J
#            --jar-natives "NAMES" --own DIR [--own DIR]...
#            --binaries LIST [--binaries LIST]...
#   LIST: lines "FILE_NAME<TAB>LINKER_MAP<TAB>BUILT_FILE", one per binary.
#   --own: folders whose files are the project's own (sources, build folders).
#   --jar-natives: the native libraries the jar holds, separated by spaces.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out= trace= version= jna_version= jar_natives=
own=()
lists=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --trace) trace=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --jna-version) jna_version=$2; shift 2 ;;
    --jar-natives) jar_natives=$2; shift 2 ;;
    --own) own+=("$(readlink -f "$2")"); shift 2 ;;
    --binaries) lists+=("$2"); shift 2 ;;
    *) echo "third_party_notices.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] && [ -n "$version" ] && [ ${#lists[@]} -gt 0 ] || {
  echo "usage: third_party_notices.sh --out FILE --version V --jna-version J --own DIR... --binaries LIST..." >&2
  exit 2
}

die() { echo "third_party_notices.sh: $*" >&2; exit 1; }

# ---- what the linker used ---------------------------------------------------

# The absolute paths of the archives that contributed members and of the
# objects the linker loaded, one per line, resolved.
linked_inputs() {
  awk '
    /^Archive member included to satisfy reference/ { members = 1; next }
    /^(Discarded input sections|Memory Configuration|Allocating common symbols|As-needed library included|Linker script and memory map)/ { members = 0 }
    members && /^[^ \t]/ { entry = $1; sub(/\(.*$/, "", entry); print entry }
    /^LOAD [^ ]+\.o$/ { print $2 }
  ' "$1" | while read -r path; do
    case $path in
      /*) readlink -f "$path" ;;
      *) ;;  # relative to the build folder: the project's own objects
    esac
  done | sort -u
}

is_own() {
  local path=$1 dir
  for dir in "${own[@]}"; do
    case $path in "$dir"/*) return 0 ;; esac
  done
  return 1
}

# The cache prefix an archive was installed into (PREFIX/lib/x.a, with the
# key file PREFIX/quenlar-*-key.txt), or nothing.
cache_prefix_of() {
  local prefix
  prefix=$(dirname "$(dirname "$1")")
  compgen -G "$prefix/quenlar-*-key.txt" >/dev/null && echo "$prefix"
  return 0
}

key_value() {  # key_value PREFIX NAME: the value of NAME= in the cache key
  sed -n "s/^$2=//p" "$1"/quenlar-*-key.txt
}

# The Debian root (ENTRY/root, with ENTRY/debian-root-key.txt) a file lies in,
# or nothing.
root_of() {
  case $1 in
    */root/*)
      local entry=${1%%/root/*}
      [ -f "$entry/debian-root-key.txt" ] && echo "$entry/root" ;;
  esac
  return 0
}

# dpkg-query on this machine, or on the Debian root ROOT when it is not empty.
query() {  # query ROOT ARG...
  local root=$1; shift
  dpkg-query ${root:+--admindir="$root/var/lib/dpkg"} "$@"
}

# The Debian binary package that installed a file (of this machine, or of the
# root it lies in), remembered per path.
declare -A package_of_path=()
owning_package() {
  local path=$1 found= candidate root
  if [ -z "${package_of_path[$1]+set}" ]; then
    root=$(root_of "$path")
    path=${path#"$root"}
    # With the merged /usr, dpkg may know a library under /lib or under /usr/lib.
    for candidate in "$path" "${path#/usr}" "/usr$path"; do
      found=$(query "$root" -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') || true
      [ -n "$found" ] && break
    done
    package_of_path[$1]=$found
  fi
  owner=${package_of_path[$1]}
}

# Sets class_id (the component), class_prefix (the cache prefix, for archives
# built there), class_package (the Debian package, otherwise) and class_root
# (the Debian root of that package, if not this machine) of a linked file.
classify() {
  local path=$1 name
  name=$(basename "$path")
  class_prefix=$(cache_prefix_of "$path")
  class_package=
  class_root=
  if [ -n "$class_prefix" ]; then
    case $name in
      libopencv_*.a) class_id=opencv ;;
      libz.a) class_id=zlib ;;
      libpng*.a) class_id=libpng ;;
      libjpeg.a) class_id=libjpeg-turbo ;;
      libtbb.a) class_id=onetbb ;;
      *) die "no component known for $path, built into the cache $class_prefix" ;;
    esac
    return
  fi
  owning_package "$path"
  class_package=$owner
  class_root=$(root_of "$path")
  if [ -n "$class_root" ]; then
    case $class_package:$name in
      libgcc-*-dev:* | libstdc++-*-dev:*) class_id=gcc-runtime-natives ;;
      libc6-dev:*) class_id=glibc-natives ;;
      *) die "no component known for $path (package '${class_package:-none}' of the root $class_root)" ;;
    esac
    return
  fi
  case $class_package:$name in
    mingw-w64-x86-64-dev:libpthread.a | mingw-w64-x86-64-dev:libwinpthread.a) class_id=winpthreads ;;
    mingw-w64-x86-64-dev:*) class_id=mingw-w64-runtime ;;
    gcc-mingw-w64-x86-64-*:* | g++-mingw-w64-x86-64-*:*) class_id=gcc-runtime-mingw ;;
    libgcc-*-dev:* | libstdc++-*-dev:*) class_id=gcc-runtime ;;
    libc6-dev:*) class_id=glibc ;;
    *) die "no component known for $path (Debian package '${class_package:-none}')" ;;
  esac
}

# ---- the components ---------------------------------------------------------

declare -A component_files component_binaries component_prefix component_package component_root
component_order=()

note_component() {  # note_component ID BINARY FILE
  local id=$1 binary=$2 file=$3
  if [ -z "${component_binaries[$id]+set}" ]; then
    component_order+=("$id")
    component_binaries[$id]=""
    component_files[$id]=""
  fi
  case " ${component_binaries[$id]} " in *" $binary "*) ;; *) component_binaries[$id]+=" $binary" ;; esac
  if [ -n "$file" ]; then
    case " ${component_files[$id]} " in *" $file "*) ;; *) component_files[$id]+=" $file" ;; esac
  fi
}

# Source tree of a package built into the cache: PREFIX/../src/PKG_VERSION/tree
source_tree() {  # source_tree PREFIX PACKAGE
  local v
  v=$(key_value "$1" "$2" | tr ':~' '_-')
  local tree
  tree="$(dirname "$1")/src/$2_$v/tree"
  [ -d "$tree" ] || die "the source tree of $2 is not in the cache ($tree)"
  echo "$tree"
}

upstream_version() {  # 1:2.1.5-2 -> 2.1.5; 4.6.0+dfsg-12 -> 4.6.0
  echo "$1" | sed -e 's/^[0-9]*://' -e 's/-[^-]*$//' -e 's/[+~]dfsg.*//' -e 's/\.dfsg.*//'
}

package_version() { query "${2:-}" -W -f='${Version}' "$1"; }  # PACKAGE [ROOT]

# The Debian release of a root, for the notices: "Debian 11" and the like.
release_of() { (. "$1/etc/os-release" && printf 'Debian %s' "$VERSION_ID"); }

# Prints NAME|VERSION|SPDX for a component.
describe() {
  local id=$1 prefix=${component_prefix[$1]:-} package=${component_package[$1]:-} root=${component_root[$1]:-}
  case $id in
    opencv) echo "OpenCV|$(upstream_version "$(key_value "$prefix" opencv)")|Apache-2.0 AND BSD-3-Clause" ;;
    eigen) echo "Eigen|$(upstream_version "$(key_value "$prefix" libeigen3-dev)")|MPL-2.0" ;;
    zlib) echo "zlib|$(upstream_version "$(key_value "$prefix" zlib)")|Zlib" ;;
    libpng) echo "libpng|$(upstream_version "$(key_value "$prefix" libpng1.6)")|libpng-2.0" ;;
    libjpeg-turbo) echo "libjpeg-turbo|$(upstream_version "$(key_value "$prefix" libjpeg-turbo)")|IJG AND BSD-3-Clause AND Zlib" ;;
    onetbb) echo "oneTBB|$(upstream_version "$(key_value "$prefix" onetbb)")|Apache-2.0" ;;
    gcc-runtime-mingw)
      echo "GCC runtime libraries of the Windows build (libgcc, libstdc++)|$(upstream_version "$(package_version "$package")")|GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    gcc-runtime)
      echo "GCC runtime of the Linux build (libgcc start-up files)|$(upstream_version "$(package_version "$package")")|GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    mingw-w64-runtime) echo "MinGW-w64 runtime (C runtime start-up, libmingw32, libmingwex, import libraries)|$(upstream_version "$(package_version "$package")")|ZPL-2.1 AND LicenseRef-MinGW-w64-CRT" ;;
    winpthreads) echo "winpthreads (MinGW-w64 POSIX threads)|$(upstream_version "$(package_version "$package")")|MIT AND BSD-3-Clause" ;;
    glibc) echo "GNU C Library start-up files|$(upstream_version "$(package_version "$package")")|LGPL-2.1-or-later" ;;
    gcc-runtime-natives)
      echo "GCC runtime libraries of the self-contained Linux natives (libgcc, libstdc++)|$(upstream_version "$(package_version "$package" "$root")")|GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    glibc-natives)
      echo "GNU C Library start-up files of the self-contained Linux natives|$(upstream_version "$(package_version "$package" "$root")")|LGPL-2.1-or-later" ;;
    *) die "no description of component $id" ;;
  esac
}

# Prints "SOURCE_PACKAGE VERSION": the Debian source package a component's
# code came from.
debian_source() {
  local id=$1 prefix=${component_prefix[$1]:-} package=${component_package[$1]:-} root=${component_root[$1]:-} src
  case $id in
    opencv | zlib | libpng | libjpeg-turbo | onetbb)
      src=$id; [ "$id" = libpng ] && src=libpng1.6
      echo "$src $(key_value "$prefix" "$src")" ;;
    eigen) echo "eigen3 $(key_value "$prefix" libeigen3-dev)" ;;
    *) query "$root" -W -f='${source:Package} ${source:Version}\n' "$package" ;;
  esac
}

# Where a component's code came from.
origin() {
  local id=$1 package=${component_package[$1]:-} root=${component_root[$1]:-} src src_version
  read -r src src_version < <(debian_source "$id")
  case $id in
    opencv | zlib | libpng | libjpeg-turbo | onetbb)
      echo "Built statically from the Debian source package $src $src_version, with Debian's patches (\`apt-get source $src=$src_version\`)." ;;
    eigen)
      echo "Header-only; compiled into OpenCV's core module from the Debian package libeigen3-dev $src_version (source: \`apt-get source $src\`)." ;;
    *)
      echo "From the $([ -n "$root" ] && release_of "$root" || printf Debian) package $package $(package_version "$package" "$root") (source package $src $src_version)." ;;
  esac
}

# The package URL of a component: its Debian source package and version, and,
# for a part of a source package that holds several components, the part's
# folder.
package_url() {
  local src src_version part=
  read -r src src_version < <(debian_source "$1")
  case $1 in
    mingw-w64-runtime) part="#mingw-w64-crt" ;;
    winpthreads) part="#mingw-w64-libraries/winpthreads" ;;
  esac
  printf 'pkg:deb/debian/%s@%s?arch=source%s\n' "$src" "${src_version//+/%2B}" "$part"
}

# The licence texts of a component, as the sources and packages carry them
# (those of a root's packages as the root has them).
licence_texts() {
  local id=$1 prefix=${component_prefix[$1]:-} package=${component_package[$1]:-} root=${component_root[$1]:-} tree copyright
  show() { printf -- '--- %s\n\n' "$1"; cat "$2"; printf '\n'; }
  case $id in
    opencv)
      tree=$(source_tree "$prefix" opencv)
      show "COPYRIGHT" "$tree/COPYRIGHT"
      show "LICENSE" "$tree/LICENSE"
      show "modules/core/3rdparty/SoftFloat/COPYING.txt" "$tree/modules/core/3rdparty/SoftFloat/COPYING.txt"
      printf -- '--- debian/copyright, the parts covering the modules built\n\n'
      awk -v include="* modules/core/ modules/imgproc/ modules/imgcodecs/" -f "$here/dep5_excerpt.awk" "$tree/debian/copyright" ;;
    eigen)
      printf -- '--- /usr/share/doc/libeigen3-dev/copyright, the parts covering Eigen/\n\n'
      awk -v include="* Eigen/" -f "$here/dep5_excerpt.awk" /usr/share/doc/libeigen3-dev/copyright
      show "Mozilla Public License 2.0" /usr/share/common-licenses/MPL-2.0 ;;
    zlib)
      show "LICENSE" "$(source_tree "$prefix" zlib)/LICENSE" ;;
    libpng)
      show "LICENSE" "$(source_tree "$prefix" libpng1.6)/LICENSE" ;;
    onetbb)
      show "LICENSE.txt" "$(source_tree "$prefix" onetbb)/LICENSE.txt" ;;
    libjpeg-turbo)
      tree=$(source_tree "$prefix" libjpeg-turbo)
      show "LICENSE.md" "$tree/LICENSE.md"
      show "README.ijg" "$tree/README.ijg" ;;
    gcc-runtime-mingw | gcc-runtime | gcc-runtime-natives)
      copyright=$root/usr/share/doc/$package/copyright
      printf -- '--- %s: the runtime libraries and the GCC Runtime Library Exception\n\n' "${copyright#"$root"}"
      sed -n '/^The following runtime libraries are licensed/,/requirements of the license of GCC\./p' "$copyright"
      printf '\n'
      show "GNU General Public License version 3" "$root/usr/share/common-licenses/GPL-3" ;;
    mingw-w64-runtime)
      printf -- '--- /usr/share/doc/%s/copyright, the parts covering the C runtime\n\n' "$package"
      awk -v include="* mingw-w64-crt/" -f "$here/dep5_excerpt.awk" "/usr/share/doc/$package/copyright" ;;
    winpthreads)
      printf -- '--- /usr/share/doc/%s/copyright, the parts covering winpthreads\n\n' "$package"
      awk -v include="mingw-w64-libraries/winpthreads/" \
          -v exclude="mingw-w64-libraries/winpthreads/tests_pthread/" \
          -f "$here/dep5_excerpt.awk" "/usr/share/doc/$package/copyright" ;;
    glibc | glibc-natives)
      printf -- '--- /usr/share/doc/%s/copyright, the library'"'"'s licence\n\n' "$package"
      sed -n '/^\* Most of the GNU C library/,/^\* The utilities/p' "$root/usr/share/doc/$package/copyright" | sed '$d'
      echo "The start-up files linked into programs and libraries (Scrt1.o, crti.o," \
           "crtn.o) and the static parts of the library (libc_nonshared.a)" \
           "carry the library's exception that gives unlimited permission to" \
           "link them into other programs and to distribute those programs without" \
           "restriction coming from their use." | fold -s -w 78 | sed "s/ *$//"
      printf '\n' ;;
  esac
}

# ---- each binary ------------------------------------------------------------

summary=$(mktemp)
binaries_trace=$(mktemp)
trap 'rm -f "$summary" "$binaries_trace"' EXIT
windows_files=() linux_files=()

describe_binary() {  # describe_binary NAME MAP FILE
  local name=$1 map=$2 file=$3 path id prefix deps
  [ -f "$map" ] || die "no linker map for $name ($map)"
  [ -f "$file" ] || die "$name is not built ($file)"
  declare -A by_component=()
  local ids=()
  while read -r path; do
    [ -n "$path" ] || continue
    is_own "$path" && continue
    classify "$path"
    id=$class_id prefix=$class_prefix
    [ -n "$prefix" ] && component_prefix[$id]=$prefix
    [ -n "$class_package" ] && component_package[$id]=$class_package
    [ -n "$class_root" ] && component_root[$id]=$class_root
    if [ -z "${by_component[$id]+set}" ]; then ids+=("$id"); by_component[$id]=""; fi
    by_component[$id]+=" $(basename "$path")"
    note_component "$id" "$name" "$(basename "$path")"
    # Eigen's templates are compiled into OpenCV's core when OpenCV was built with it.
    if [ "$id" = opencv ] && grep -q 'Eigen: *YES' "$prefix/opencv-build-information.txt" 2>/dev/null; then
      component_prefix[eigen]=$prefix
      if [ -z "${by_component[eigen]+set}" ]; then ids+=(eigen); by_component[eigen]=" (compiled into OpenCV's core)"; fi
      note_component eigen "$name" ""
    fi
  done < <(linked_inputs "$map")

  local platform
  case $name in
    *.dll | *.exe) platform="Windows x86-64"; windows_files+=("$name") ;;
    *) platform="Linux x86-64"; linux_files+=("$name") ;;
  esac
  printf 'binary\t%s\t%s\t%s\t%s\n' "$name" "$platform" "$(readlink -f "$file")" "${ids[*]}" >> "$binaries_trace"
  {
    printf '%s (%s)\n' "$name" "$platform"
    if [ ${#ids[@]} -eq 0 ]; then
      printf '  linked in: no third-party code\n'
    else
      printf '  linked in:\n'
      for id in "${ids[@]}"; do
        IFS='|' read -r cname cversion cspdx < <(describe "$id")
        printf '    %s %s (%s):%s\n' "$cname" "$cversion" "$cspdx" "${by_component[$id]}"
      done
    fi
    case $platform in
      Windows*)
        deps=$(x86_64-w64-mingw32-objdump -p "$file" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
        printf '  loaded from the system: %s(parts of Windows)\n' "$deps" ;;
      *)
        deps=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
        if [ -z "$deps" ]; then
          printf '  loaded from the system: nothing\n'
        else
          printf '  loaded from the system, not shipped:\n'
          local library resolved cache
          cache=$(ldconfig -p)
          for library in $deps; do
            resolved=$(awk -v l="$library" '$1 == l && /x86-64/ {print $NF; exit}' <<< "$cache")
            owner=unknown
            [ -n "$resolved" ] && owning_package "$(readlink -f "$resolved")"
            printf '    %s (Debian package %s)\n' "$library" "${owner:-unknown}"
          done
        fi ;;
    esac
    printf '\n'
  } >> "$summary"
}

for list in "${lists[@]}"; do
  [ -f "$list" ] || die "no list of binaries at $list"
  while IFS=$'\t' read -r name map file; do
    [ -n "$name" ] || continue
    describe_binary "$name" "$map" "$file"
  done < "$list"
done

# ---- the file ---------------------------------------------------------------
jar="quenlar-jna-$version.jar"
{
  title="Third-party notices for Quenlar $version"
  cat <<EOF
$title
$(printf '%s\n' "$title" | sed 's/./=/g')

Quenlar's own code is licensed under the Apache License 2.0
(SPDX-License-Identifier: Apache-2.0; the text is in LICENSE). The files of the
release also hold, or load at run time, the third-party components below. This
file is made from the linker maps of the build that produced those files, so it
names what was linked into each of them.

Files and what they hold
------------------------

EOF
  cat "$summary"
  indented() { echo "$*" | fold -s -w 76 | sed -e 's/ *$//' -e 's/^/  /'; }
  printf '%s\n' "$jar"
  indented "holds the binding's classes and the native libraries $jar_natives," \
           "whose contents are listed above. It needs JNA $jna_version (Maven" \
           "net.java.dev.jna:jna, LGPL-2.1-or-later OR Apache-2.0), which the Java host" \
           "provides as jna.jar; JNA is not part of the jar."
  printf '\nquenlar_%s_amd64.deb\n' "$version"
  indented "holds the Linux files above that are not under linux-x86-64/, and $jar." \
           "They link Debian's shared OpenCV 4.6, whose runtime packages are" \
           "dependencies of the package, installed by apt, not part of it."
  if [ ${#windows_files[@]} -gt 0 ]; then
    printf '\nquenlar-%s-windows-x86_64.zip\n' "$version"
    indented "holds the Windows files above and $jar."
  fi
  printf '\n'
  printf 'Components\n----------\n\n'
  for id in "${component_order[@]}"; do
    IFS='|' read -r cname cversion cspdx < <(describe "$id")
    printf '=== %s %s\n\n' "$cname" "$cversion"
    printf 'SPDX-License-Identifier: %s\n' "$cspdx"
    printf 'Linked into:%s\n' "${component_binaries[$id]}"
    printf '%s\n\n' "$(origin "$id")"
    licence_texts "$id"
    printf '\n'
  done
} > "$out.tmp"
mv "$out.tmp" "$out"

if [ -n "$trace" ]; then
  for id in "${component_order[@]}"; do
    IFS='|' read -r cname cversion cspdx < <(describe "$id")
    printf 'component\t%s\t%s\t%s\t%s\t%s\n' "$id" "$cname" "$cversion" "$cspdx" "$(package_url "$id")"
  done > "$trace.tmp"
  cat "$binaries_trace" >> "$trace.tmp"
  mv "$trace.tmp" "$trace"
fi
