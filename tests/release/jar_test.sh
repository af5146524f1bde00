#!/usr/bin/env bash
# The JNA jar and its pom as a Java team receives them: the binding's classes,
# the natives of every platform under JNA's resource paths (the very DLLs of
# the zip, and Linux libraries exporting exactly their C names), the licence
# and notices, the manifest's title, version, SPDX licence and module name (as
# the JDK reads it), no JNA inside, the sources and javadoc jars beside it, and
# a pom with the coordinates and the JNA the binding was compiled against.
#
# usage: jar_test.sh DIST VERSION JNA_JAR
set -euo pipefail
dist=$1 version=$2 jna_jar=$3
jar=$dist/quenlar-jna-$version.jar
zip_top=quenlar-$version-windows-x86_64
. "$(dirname "$0")/checks.sh" jar

unzip -q "$jar" -d "$work/jar"
for entry in quenlar/Quenlar.class quenlar/Brinvale.class quenlar/InspectionResult.class \
             quenlar/bmp_data.class linux-x86-64/libQuenlar.so linux-x86-64/libBrinvale.so \
             linux-aarch64/libQuenlar.so linux-aarch64/libBrinvale.so \
             linux-arm/libQuenlar.so linux-arm/libBrinvale.so \
             linux-armhf/libQuenlar.so linux-armhf/libBrinvale.so \
             linux-riscv64/libQuenlar.so linux-riscv64/libBrinvale.so \
             win32-x86-64/Quenlar.dll win32-x86-64/Brinvale.dll \
             META-INF/LICENSE META-INF/THIRD-PARTY-NOTICES; do
  [ -f "$work/jar/$entry" ] || fail "the jar lacks $entry"
done
[ ! -e "$work/jar/com/sun/jna" ] || fail "the jar carries JNA's classes; the host provides jna.jar"

manifest=$work/jar/META-INF/MANIFEST.MF
for line in "Implementation-Title: quenlar-jna" "Implementation-Version: $version" \
            "SPDX-License-Identifier: Apache-2.0" "Automatic-Module-Name: quenlar"; do
  tr -d '\r' < "$manifest" | grep -qxF "$line" || fail "the manifest lacks '$line'"
done
# The module name the JDK gives the jar on a module path.
module=$(jar --describe-module --file "$jar" 2>&1 | tr -d '\r' | sed -n 's/ automatic$//p')
[ "$module" = "quenlar@$version" ] || fail "the JDK takes the jar as module '$module', not quenlar@$version"

# ---- the sources and javadoc jars ----------------------------------------------
for side in sources javadoc; do
  unzip -q "$dist/quenlar-jna-$version-$side.jar" -d "$work/$side" ||
    { fail "no quenlar-jna-$version-$side.jar beside the jar"; continue; }
  [ -f "$work/$side/META-INF/LICENSE" ] || fail "the $side jar lacks META-INF/LICENSE"
  [ "$(unzip -Z1 "$dist/quenlar-jna-$version-$side.jar" | head -n 2 | tr '\n' ' ')" = "META-INF/ META-INF/MANIFEST.MF " ] ||
    fail "the $side jar does not begin with its manifest"
done
for class in Quenlar Brinvale InspectionResult bmp_data; do
  [ -f "$work/sources/quenlar/$class.java" ] || fail "the sources jar lacks quenlar/$class.java"
  grep -q "class=\"member-name-link\"\|<h1" "$work/javadoc/quenlar/$class.html" 2>/dev/null ||
    fail "the javadoc jar has no page for quenlar.$class"
done
grep -q "@param imagePath" "$work/sources/quenlar/Quenlar.java" 2>/dev/null &&
  grep -q "imagePath.*the photograph to read" "$work/javadoc/quenlar/Quenlar.html" ||
  fail "the javadoc of Quenlar.findcircles does not document its parameters"

# ---- the natives ---------------------------------------------------------------
exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' '; }
[ "$(exports "$work/jar/linux-x86-64/libQuenlar.so")" = "calcRatio convertString findcircles getStruct1 getscore " ] ||
  fail "the jar's libQuenlar.so exports [$(exports "$work/jar/linux-x86-64/libQuenlar.so")]"
[ "$(exports "$work/jar/linux-x86-64/libBrinvale.so")" = "getStructTest11 " ] ||
  fail "the jar's libBrinvale.so exports [$(exports "$work/jar/linux-x86-64/libBrinvale.so")]"
# Debian's JNA names 32-bit hard-float ARM linux-armhf, JNA's own linux-arm:
# one pair under both.
for library in libQuenlar.so libBrinvale.so; do
  cmp -s "$work/jar/linux-arm/$library" "$work/jar/linux-armhf/$library" ||
    fail "the jar's linux-armhf/$library is not its linux-arm/$library"
done
unzip -q "$dist/$zip_top.zip" "$zip_top/bin/*.dll" -d "$work/zip"
for dll in Quenlar.dll Brinvale.dll; do
  cmp -s "$work/jar/win32-x86-64/$dll" "$work/zip/$zip_top/bin/$dll" ||
    fail "the jar's $dll is not the zip's"
done

# ---- the pom ------------------------------------------------------------------------
pom=$dist/pom.xml
jna_version=$(unzip -p "$jna_jar" META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Bundle-Version: *//p')
flat=$(tr -d ' \n\t' < "$pom")
for fragment in "<artifactId>quenlar-jna</artifactId><version>$version</version><packaging>jar</packaging>" \
                "<groupId>net.java.dev.jna</groupId><artifactId>jna</artifactId><version>$jna_version</version>" \
                "<license><name>Apache-2.0</name>"; do
  case $flat in *"$fragment"*) ;; *) fail "the pom lacks $fragment" ;; esac
done

finish "the jar holds the classes, both platforms' natives and the licences; the pom names JNA $jna_version"
