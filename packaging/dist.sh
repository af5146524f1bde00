#!/usr/bin/env bash
# Puts the release into DIST from a Linux build and a Windows build that are
# already built (make dist builds them first):
#   quenlar-jna-VERSION.jar and its pom.xml      from the Linux build
#   quenlar-jna-VERSION-sources.jar, -javadoc.jar  from the Linux build
#   quenlar_VERSION_amd64.deb                    CPack on the Linux build
#   quenlar-VERSION-windows-x86_64.zip           the Windows build's install tree,
#                                                the jar and the documents
#   quenlar-VERSION.cdx.json                     the bill of materials (CycloneDX)
#   quenlar-jna-VERSION-bundle.zip               the jar, its pom, sources and javadoc
#                                                jars in a Maven repository's layout
#                                                under the configured groupId, with
#                                                checksums and signatures
#   quenlar-jna-VERSION-relocation-bundle.zip    the relocation pom of the old
#                                                coordinates (quenlar:quenlar-jna), likewise
# and SHA256SUMS, and prints each artifact's name, size in bytes and SHA-256.
# SIGNING_KEY names the OpenPGP key (of the keyring in GNUPGHOME) that signs the
# bundles' files; without it the bundles have no .asc files, which Maven Central
# requires, and dist.sh says so.
# Every artifact is made with SOURCE_DATE_EPOCH set to the build's (the last
# commit's time), so that two builds of one commit give the same bytes.
#
# usage: packaging/dist.sh LINUX_BUILD WINDOWS_BUILD DIST
set -euo pipefail
build=$(readlink -f "$1")
windows=$(readlink -f "$2")
dist=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "dist.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(sed -n 's/^QUENLAR_RELEASE_EPOCH:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "dist.sh: no QUENLAR_RELEASE_EPOCH in $build/CMakeCache.txt" >&2; exit 1; }
group=$(sed -n 's/^QUENLAR_MAVEN_GROUP_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$group" ] || { echo "dist.sh: no QUENLAR_MAVEN_GROUP_ID in $build/CMakeCache.txt" >&2; exit 1; }
export SOURCE_DATE_EPOCH
# The modes of the files and folders CPack writes into the package (and of its
# members) come from the umask: the release's are those of umask 022.
umask 022

jar=quenlar-jna-$version.jar
side_jars=("quenlar-jna-$version-sources.jar" "quenlar-jna-$version-javadoc.jar")
deb=quenlar_${version}_amd64.deb
zip_top=quenlar-$version-windows-x86_64

# The jar must carry the natives of every platform: the Linux build was
# configured with the Windows build folder and every natives' folder.
for native in linux-x86-64/libQuenlar.so linux-x86-64/libBrinvale.so \
              linux-aarch64/libQuenlar.so linux-aarch64/libBrinvale.so \
              linux-arm/libQuenlar.so linux-arm/libBrinvale.so \
              linux-armhf/libQuenlar.so linux-armhf/libBrinvale.so \
              linux-riscv64/libQuenlar.so linux-riscv64/libBrinvale.so \
              win32-x86-64/Quenlar.dll win32-x86-64/Brinvale.dll; do
  unzip -l "$build/$jar" "$native" >/dev/null 2>&1 ||
    { echo "dist.sh: $jar lacks $native" >&2; exit 1; }
done

rm -rf "$dist"
mkdir -p "$dist"
dist=$(readlink -f "$dist")
(cd "$build" && cp "$jar" "${side_jars[@]}" pom.xml "$dist/")

# ---- the Debian package ----------------------------------------------------------
cp "$(bash "$source_dir/packaging/debian_package.sh" "$build")" "$dist/$deb"

# ---- the Windows zip ------------------------------------------------------------
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Stripped with the release's date in the header, as the jar's copies are.
cmake --install "$windows" --prefix "$stage/$zip_top" >/dev/null
mkdir -p "$stage/$zip_top/share/java"
cp "$build/$jar" "$stage/$zip_top/share/java/"
cp "$source_dir/README.md" "$source_dir/LICENSE" "$source_dir/CHANGELOG.md" \
   "$build/THIRD-PARTY-NOTICES" "$stage/$zip_top/"
# The README at the top links docs/...; the same pages are beside it as in
# share/doc/quenlar/, where the install put them.
cp -r "$stage/$zip_top/share/doc/quenlar/docs" "$stage/$zip_top/docs"
/usr/bin/python3 "$source_dir/packaging/reproducible_zip.py" \
  --comment "Quenlar $version for Windows x86-64. SPDX-License-Identifier: Apache-2.0" \
  "$dist/$zip_top.zip" "$stage/$zip_top" .

# ---- the bill of materials ------------------------------------------------------------
# From the linker-map trace of the notices and the binaries the artifacts hold.
artifacts=("$jar" "${side_jars[@]}" pom.xml "$zip_top.zip" "$deb")
sbom=quenlar-$version.cdx.json
/usr/bin/python3 -B "$source_dir/packaging/notices/bill_of_materials.py" \
  --trace "$build/third-party-trace.tsv" --version "$version" --group "$group" --out "$dist/$sbom" \
  "$dist/$jar" "$dist/$zip_top.zip" "$dist/$deb"
artifacts+=("$sbom")

# ---- the Maven bundles ------------------------------------------------------------
signing=()
if [ -n "${SIGNING_KEY:-}" ]; then
  signing=(--key "$SIGNING_KEY")
else
  echo "dist.sh: no SIGNING_KEY: the Maven bundles are not signed, and Maven Central refuses them unsigned" >&2
fi
bash "$source_dir/packaging/maven_bundle.sh" "${signing[@]}" "$build" "$dist" "$dist"
bundle=quenlar-jna-$version-bundle.zip relocation=quenlar-jna-$version-relocation-bundle.zip
artifacts+=("$bundle" "$relocation")

# ---- what was made ----------------------------------------------------------------
(cd "$dist" && sha256sum "${artifacts[@]}" > SHA256SUMS)
printf '%-40s %10s  %s\n' artifact bytes sha256
for file in "${artifacts[@]}"; do
  printf '%-40s %10s  %s\n' "$file" "$(stat -c %s "$dist/$file")" \
    "$(sha256sum "$dist/$file" | cut -d' ' -f1)"
done
