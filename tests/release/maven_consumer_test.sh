#!/usr/bin/env bash
# The jar and its pom as a Maven user takes them: installed with
# `mvn install:install-file` (with the sources and javadoc jars) into a local
# repository, then tests/release/maven_consumer, which names only
# quenlar:quenlar-jna, built and tested by Debian's mvn, offline. Its plugins,
# JUnit and JNA come from Debian's Maven repository (/usr/share/maven-repo,
# read as a file repository, which is all offline mode may read here). The
# consumer's tests load the native libraries out of the jar and must find the
# disc the Linux build's library finds.
#
# usage: maven_consumer_test.sh DIST VERSION LINUX_QUENLAR_INSPECT
set -euo pipefail
dist=$(readlink -f "$1") version=$2 inspect=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh" maven-consumer

cat > "$work/settings.xml" <<EOS
<settings>
  <localRepository>$work/repository</localRepository>
  <offline>true</offline>
  <profiles>
    <profile>
      <id>debian</id>
      <repositories>
        <repository><id>debian</id><url>file:///usr/share/maven-repo</url></repository>
      </repositories>
      <pluginRepositories>
        <pluginRepository><id>debian</id><url>file:///usr/share/maven-repo</url></pluginRepository>
      </pluginRepositories>
    </profile>
  </profiles>
  <activeProfiles><activeProfile>debian</activeProfile></activeProfiles>
</settings>
EOS
mvn() { command mvn -B -o -s "$work/settings.xml" -Daether.offline.protocols=file "$@"; }

# ---- installed as the pom's comment tells ---------------------------------------
jar=quenlar-jna-$version
mvn org.apache.maven.plugins:maven-install-plugin:3.1.0:install-file -Dfile="$dist/$jar.jar" \
  -DpomFile="$dist/pom.xml" -Dsources="$dist/$jar-sources.jar" -Djavadoc="$dist/$jar-javadoc.jar" \
  > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "mvn install:install-file of the jar and its pom"; }
installed=$work/repository/quenlar/quenlar-jna/$version
for file in "$jar.jar" "$jar-sources.jar" "$jar-javadoc.jar"; do
  cmp -s "$installed/$file" "$dist/$file" || fail "the local repository does not hold $file as released"
done

# ---- the consumer ------------------------------------------------------------------
"$inspect" sample "$work/photo.png" >/dev/null
radius=$("$inspect" findcircles "$work/photo.png" --out "$work/closeup.png" --frame "$work/frame.png" |
         sed -n 's/.*"radius": *\([0-9-]*\).*/\1/p')
cp -r "$here/maven_consumer" "$work/consumer"
if mvn -f "$work/consumer/pom.xml" -Dquenlar.version="$version" -Dquenlar.photo="$work/photo.png" \
     -Dquenlar.radius="$radius" test > "$work/test.log" 2>&1; then
  grep -q "Tests run: 2, Failures: 0, Errors: 0, Skipped: 0" "$work/test.log" ||
    { cat "$work/test.log"; fail "the consumer's two tests did not all run"; }
else
  cat "$work/test.log"; fail "the consumer does not build and pass its tests offline"
fi
jna=$(find "$work/repository/net/java/dev/jna/jna" -name 'jna-*.jar' 2>/dev/null | head -n 1)
[ -n "$jna" ] || fail "JNA did not come to the consumer through the binding's pom"
finish "mvn installed the jar, then resolved quenlar:quenlar-jna:$version and $(basename "${jna:-no JNA}") offline; the consumer's tests pass"
