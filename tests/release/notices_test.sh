#!/usr/bin/env bash
# The third-party notices against what the linker really put into each shipped
# binary: every third-party archive or start-up object in a binary's linker map
# must be named under that binary, and its component must have a section with
# an SPDX identifier and its licence text. The known static components of the
# Windows build and of the jar's self-contained Linux natives must be there with
# the words their licences are known by.
#
# The check is then run on copies of the notices with one component's section
# removed, or one archive left out of a binary's list: each copy must fail, so
# that a component missing from the notices cannot pass unseen.
#
# The notices in the zip, the jar and the Debian package must be one text.
#
# usage: notices_test.sh DIST VERSION SOURCE_DIR BINARIES_LIST...
set -euo pipefail
dist=$1 version=$2 source_dir=$(readlink -f "$3")
shift 3
lists=("$@")
. "$(dirname "$0")/checks.sh" notices

# ---- the notices of each artifact -----------------------------------------------
zip_top=quenlar-$version-windows-x86_64
unzip -p "$dist/$zip_top.zip" "$zip_top/THIRD-PARTY-NOTICES" > "$work/notices"
unzip -p "$dist/quenlar-jna-$version.jar" META-INF/THIRD-PARTY-NOTICES > "$work/jar-notices"
dpkg-deb --fsys-tarfile "$dist/quenlar_${version}_amd64.deb" |
  tar -xO ./usr/share/doc/quenlar/THIRD-PARTY-NOTICES > "$work/deb-notices"
cmp -s "$work/notices" "$work/jar-notices" || fail "the jar's notices differ from the zip's"
cmp -s "$work/notices" "$work/deb-notices" || fail "the package's notices differ from the zip's"

# ---- what the linker used -----------------------------------------------------------
# "BINARY<TAB>FILE" for every third-party archive that gave a member and every
# start-up object loaded from outside the project.
linked() {
  local list=$1 name map file
  while IFS=$'\t' read -r name map file; do
    [ -n "$name" ] || continue
    {
      sed -n 's/^\(\/[^ (]*\.a\)(.*/\1/p' "$map"
      sed -n 's/^LOAD \(\/[^ ]*\.o\)$/\1/p' "$map"
    } | while read -r path; do
      case $(readlink -f "$path") in "$source_dir"/*) continue ;; esac
      printf '%s\t%s\n' "$name" "$(basename "$path")"
    done
  done < "$list"
}
for list in "${lists[@]}"; do linked "$list"; done | sort -u > "$work/linked"
[ -s "$work/linked" ] || fail "the linker maps name no third-party file at all"

# The static components of Quenlar.dll and of the jar's self-contained
# libQuenlar.so, each with words its licence text holds.
cat > "$work/known" <<'EOF'
Quenlar.dll|libopencv_core460.a|OpenCV |Apache License
Quenlar.dll|libopencv_core460.a|Eigen |Mozilla Public License
Quenlar.dll|libz.a|zlib |Jean-loup Gailly
Quenlar.dll|libpng16.a|libpng |PNG Reference Library License version 2
Quenlar.dll|libjpeg.a|libjpeg-turbo |Independent JPEG Group
Quenlar.dll|libdeflate.a|libdeflate |Eric Biggers
Quenlar.dll|libstdc++.a|GCC runtime libraries of the Windows build |GCC RUNTIME LIBRARY EXCEPTION
Quenlar.dll|libgcc.a|GCC runtime libraries of the Windows build |GCC RUNTIME LIBRARY EXCEPTION
Quenlar.dll|libpthread.a|winpthreads |Permission is hereby granted
Quenlar.dll|libmingwex.a|MinGW-w64 runtime |ZPL-2.1
linux-x86-64/libQuenlar.so|libopencv_core.a|OpenCV |Apache License
linux-x86-64/libQuenlar.so|libopencv_core.a|Eigen |Mozilla Public License
linux-x86-64/libQuenlar.so|libz.a|zlib |Jean-loup Gailly
linux-x86-64/libQuenlar.so|libpng16.a|libpng |PNG Reference Library License version 2
linux-x86-64/libQuenlar.so|libjpeg.a|libjpeg-turbo |Independent JPEG Group
linux-x86-64/libQuenlar.so|libtbb.a|oneTBB |Apache License
linux-x86-64/libQuenlar.so|libdeflate.a|libdeflate |Eric Biggers
linux-x86-64/libQuenlar.so|libstdc++.a|GCC runtime libraries of the self-contained Linux natives |GCC RUNTIME LIBRARY EXCEPTION
linux-x86-64/libQuenlar.so|crti.o|GNU C Library start-up files of the self-contained Linux natives |The GNU C Library is free software
linux-aarch64/libQuenlar.so|libopencv_core.a|OpenCV |Apache License
linux-aarch64/libQuenlar.so|libtbb.a|oneTBB |Apache License
linux-aarch64/libQuenlar.so|libdeflate.a|libdeflate |Eric Biggers
linux-aarch64/libQuenlar.so|libstdc++.a|GCC runtime libraries of the self-contained arm64 Linux natives |GCC RUNTIME LIBRARY EXCEPTION
linux-aarch64/libQuenlar.so|crti.o|GNU C Library start-up files of the self-contained arm64 Linux natives |The GNU C Library is free software
linux-arm/libQuenlar.so|libopencv_core.a|OpenCV |Apache License
linux-arm/libQuenlar.so|libdeflate.a|libdeflate |Eric Biggers
linux-arm/libQuenlar.so|libstdc++.a|GCC runtime libraries of the self-contained armhf Linux natives |GCC RUNTIME LIBRARY EXCEPTION
linux-arm/libQuenlar.so|crti.o|GNU C Library start-up files of the self-contained armhf Linux natives |The GNU C Library is free software
linux-riscv64/libQuenlar.so|libopencv_core.a|OpenCV |Apache License
linux-riscv64/libQuenlar.so|libdeflate.a|libdeflate |Eric Biggers
linux-riscv64/libQuenlar.so|libatomic.a|GCC runtime libraries of the self-contained riscv64 Linux natives |GCC RUNTIME LIBRARY EXCEPTION
EOF

# Prints one line per fault of the notices file $1. A binary's block runs from
# its line "NAME (PLATFORM)" to the next blank line, naming its components as
# "    COMPONENT VERSION (SPDX): FILE..."; a component's section runs from its
# line "=== COMPONENT VERSION" to the next "=== ".
faults() {
  awk -F '\t' -v known="$work/known" '
    FILENAME == ARGV[1] { linked[++n] = $1; linked_file[n] = $2; is_linked[$1 "\t" $2] = 1; next }
    /^[^ ].* \(((Windows|Linux) x86-64|Linux arm64|Linux armhf|Linux riscv64)\)$/ { binary = $0; sub(/ \(.*$/, "", binary); next }
    /^$/ { binary = "" }
    binary != "" { block[binary] = block[binary] "\n" $0 " " }
    /^=== / { heads[++h] = $0; next }
    h > 0 { text[h] = text[h] $0 "\n"; lines[h]++ }
    function section(component,    i) {
      for (i = 1; i <= h; i++) if (index(heads[i], "=== " component) == 1) return i
      return 0
    }
    END {
      for (i = 1; i <= n; i++) {
        name = linked[i]; file = linked_file[i]
        count = split(block[name], entries, "\n"); line = ""
        for (j = 1; j <= count; j++) if (index(entries[j], " " file " ")) { line = entries[j]; break }
        if (line == "") { print name ": " file " is not named"; continue }
        component = line; sub(/^ */, "", component); sub(/ \(.*$/, "", component)
        at = section(component)
        if (!at) { print name ": no section for " component " (" file ")"; continue }
        if (text[at] !~ /(^|\n)SPDX-License-Identifier: [^\n]+/) print component ": no SPDX identifier"
        if (lines[at] < 20) print component ": no licence text"
      }
      while ((getline row < known) > 0) {
        split(row, part, "|")
        if (!((part[1] "\t" part[2]) in is_linked)) continue
        at = section(part[3])
        if (!at || !index(text[at], part[4]))
          print part[1] ": " part[3] "(" part[2] ") lacks \"" part[4] "\""
      }
    }' "$work/linked" "$1"
}

found=$(faults "$work/notices")
[ -z "$found" ] || fail "the notices do not cover what the linker used:
$found"
for binary in 'Quenlar.dll (Windows x86-64)' 'linux-x86-64/libQuenlar.so (Linux x86-64)'; do
  grep -qxF "$binary" "$work/notices" || fail "the notices do not list $binary"
done

# ---- copies with a piece missing must fail ---------------------------------------------
mutations=0
while IFS= read -r head; do
  awk -v head="$head" '$0 == head { skip = 1; next } skip && /^=== / { skip = 0 } !skip' \
    "$work/notices" > "$work/mutated"
  mutations=$((mutations + 1))
  [ -n "$(faults "$work/mutated")" ] || fail "the check passes with the section '$head' removed"
done < <(grep '^=== ' "$work/notices")
while IFS=$'\t' read -r name file; do
  awk -v name="$name" -v file=" $file" '
    index($0, name " (") == 1 { on = 1 } on && /^$/ { on = 0 }
    on && (at = index($0, file)) { $0 = substr($0, 1, at - 1) substr($0, at + length(file)) }
    { print }' "$work/notices" > "$work/mutated"
  mutations=$((mutations + 1))
  [ -n "$(faults "$work/mutated")" ] || fail "the check passes with $file left out of $name"
done < <(grep -E '^(Quenlar.dll|linux-x86-64/libQuenlar.so)	' "$work/linked")

finish "notices cover $(wc -l < "$work/linked") linked files; all $mutations copies with a piece missing fail"
