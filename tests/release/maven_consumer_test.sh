#!/usr/bin/env bash
# The jar as Maven users take it, two ways:
#   - installed with `mvn install:install-file` (with the sources and javadoc
#     jars) into a local repository, as the pom's comment tells;
#   - from the Maven bundles as a repository serves them: the bundles written
#     again here by packaging/maven_bundle.sh with a throwaway OpenPGP key
#     (made in a temporary GNUPGHOME, removed with the scratch folder), laid
#     out as a repository folder read through a file:// address. Every file in
#     them has a .md5, a .sha1 and a .asc that verify against the key's public
#     half alone (as a user holding the published key verifies them), one
#     byte changed in the jar fails all three, the same key signs to the same
#     bytes twice, and the bundles in DIST hold the same files. Then
#     tests/release/maven_consumer, which names only the old coordinates
#     quenlar:quenlar-jna, is built and tested by Debian's mvn, offline,
#     against that repository with checksums enforced: Maven must follow the
#     relocation to the configured groupId and take the released jar.
# The plugins, JUnit and JNA come from Debian's Maven repository
# (/usr/share/maven-repo, read as a file repository, which is all offline
# mode may read here). The consumer's tests load the native libraries out of
# the jar and must find the disc the Linux build's library finds.
#
# usage: maven_consumer_test.sh DIST VERSION LINUX_BUILD
set -euo pipefail
dist=$(readlink -f "$1") version=$2 build=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
inspect=$build/quenlar-inspect
group=$(sed -n 's/^QUENLAR_MAVEN_GROUP_ID:STRING=//p' "$build/CMakeCache.txt")
. "$here/checks.sh" maven-consumer

# ---- the bundles, signed with a throwaway key --------------------------------------
export GNUPGHOME=$work/signing-key
mkdir -m 700 "$GNUPGHOME"
stop_agents() {
  for home in "$work/signing-key" "$work/verifying-key"; do
    [ -d "$home" ] && GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true
  done
}
trap stop_agents EXIT
gpg --batch --quiet --passphrase '' --quick-gen-key "Quenlar release test <release-test@quenlar.invalid>" \
  ed25519 sign 1d 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
mkdir "$work/bundles" "$work/again" "$work/verifying-key"
chmod 700 "$work/verifying-key"
gpg --batch --export "$key" 2>/dev/null > "$work/public-key.gpg"
GNUPGHOME=$work/verifying-key gpg --batch --quiet --import "$work/public-key.gpg" 2>/dev/null
bash "$source_dir/packaging/maven_bundle.sh" --key "$key" "$build" "$dist" "$work/bundles" ||
  fail "maven_bundle.sh could not sign the bundles"
bash "$source_dir/packaging/maven_bundle.sh" --key "$key" "$build" "$dist" "$work/again" >/dev/null
bundles=("quenlar-jna-$version-bundle.zip" "quenlar-jna-$version-relocation-bundle.zip")
# members ZIP: each member but the signatures, with its digest.
members() { unzip -Z1 "$1" | grep -v '\.asc$' | while read -r m; do echo "$m $(unzip -p "$1" "$m" | sha1sum)"; done; }
for bundle in "${bundles[@]}"; do
  cmp -s "$work/bundles/$bundle" "$work/again/$bundle" || fail "$bundle: one key signs one release differently twice"
  # DIST's bundle is made by the same step, signed with make dist's key or not at all.
  [ "$(members "$dist/$bundle")" = "$(members "$work/bundles/$bundle")" ] ||
    fail "$bundle in $dist does not hold the files the bundle step writes"
done

remote=$work/remote
mkdir "$remote"
for bundle in "${bundles[@]}"; do unzip -q "$work/bundles/$bundle" -d "$remote"; done
new=$remote/${group//.//}/quenlar-jna/$version old=$remote/quenlar/quenlar-jna/$version
# verify FILE CHECK: FILE against its .md5, .sha1 or .asc, as a repository's
# checks and a user holding the published key see them.
verify() {
  case $2 in
    md5) [ "$(md5sum < "$1" | cut -d' ' -f1)" = "$(cat "$1.md5" 2>/dev/null)" ] ;;
    sha1) [ "$(sha1sum < "$1" | cut -d' ' -f1)" = "$(cat "$1.sha1" 2>/dev/null)" ] ;;
    asc) GNUPGHOME=$work/verifying-key gpg --batch --verify "$1.asc" "$1" 2>/dev/null ;;
  esac
}
expected=("$new/quenlar-jna-$version.pom" "$new/quenlar-jna-$version.jar" "$new/quenlar-jna-$version-sources.jar"
          "$new/quenlar-jna-$version-javadoc.jar" "$old/quenlar-jna-$version.pom")
for file in "${expected[@]}"; do
  [ -f "$file" ] || { fail "the bundles lack ${file#"$remote/"}"; continue; }
  for check in md5 sha1 asc; do
    verify "$file" $check || fail "${file#"$remote/"}: its .$check does not verify"
  done
done
listed=$(cd "$remote" && find . -type f ! -name '*.md5' ! -name '*.sha1' ! -name '*.asc' | sort)
[ "$(printf '%s\n' "${expected[@]#"$remote"}" | sed 's|^|.|' | sort)" = "$listed" ] ||
  fail "the bundles hold other files: $listed"
cmp -s "$new/quenlar-jna-$version.jar" "$dist/quenlar-jna-$version.jar" || fail "the bundle's jar is not the released one"
cp "$new/quenlar-jna-$version.jar" "$work/tampered.jar"
printf 'x' | dd of="$work/tampered.jar" bs=1 seek=4096 conv=notrunc status=none
for check in md5 sha1 asc; do
  cp "$new/quenlar-jna-$version.jar.$check" "$work/tampered.jar.$check"
  ! verify "$work/tampered.jar" $check || fail "a jar with one byte changed passes its .$check"
done

# What Maven Central asks of a pom, in both poms; the old one relocates to the new.
for pom in "$new/quenlar-jna-$version.pom" "$old/quenlar-jna-$version.pom"; do
  missing=$(/usr/bin/python3 - "$pom" <<'EOP'
import sys
import xml.etree.ElementTree as tree
ns = {"m": "http://maven.apache.org/POM/4.0.0"}
project = tree.parse(sys.argv[1]).getroot()
for path in ("name", "description", "url", "licenses/license/name", "licenses/license/url",
             "developers/developer/name", "scm/url", "scm/connection"):
    if not (project.findtext("/".join("m:" + part for part in path.split("/")), "", ns)).strip():
        print(path)
EOP
  ) || missing="(not a pom)"
  [ -z "$missing" ] || fail "${pom#"$remote/"} lacks $(echo $missing)"
done
case $(tr -d ' \n\t' < "$old/quenlar-jna-$version.pom") in
  *"<relocation><groupId>$group</groupId>"*) ;;
  *) fail "the old coordinates' pom does not relocate to $group" ;;
esac

cat > "$work/settings.xml" <<EOS
<settings>
  <localRepository>$work/repository</localRepository>
  <offline>true</offline>
  <profiles>
    <profile>
      <id>debian</id>
      <repositories>
        <repository><id>release</id><url>file://$remote</url>
          <releases><checksumPolicy>fail</checksumPolicy></releases></repository>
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
  -DlocalRepositoryPath="$work/installed" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "mvn install:install-file of the jar and its pom"; }
installed=$work/installed/${group//.//}/quenlar-jna/$version
for file in "$jar.jar" "$jar-sources.jar" "$jar-javadoc.jar"; do
  cmp -s "$installed/$file" "$dist/$file" || fail "install-file does not put $file as released under $group"
done

# ---- the consumer, from the bundles' repository ---------------------------------------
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
grep -q "quenlar:quenlar-jna:jar:$version has been relocated to $group:quenlar-jna:jar:$version" "$work/test.log" ||
  fail "Maven did not say that quenlar:quenlar-jna is relocated to $group"
cmp -s "$work/repository/${group//.//}/quenlar-jna/$version/$jar.jar" "$dist/$jar.jar" ||
  fail "Maven did not take the released jar under $group"
jna=$(find "$work/repository/net/java/dev/jna/jna" -name 'jna-*.jar' 2>/dev/null | head -n 1)
[ -n "$jna" ] || fail "JNA did not come to the consumer through the binding's pom"
finish "the bundles' files verify (checksums, signatures) and a changed jar does not; mvn resolved" \
  "quenlar:quenlar-jna:$version through its relocation to $group and $(basename "${jna:-no JNA}")" \
  "offline; the consumer's tests pass"
