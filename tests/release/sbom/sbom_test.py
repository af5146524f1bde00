#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The release's bill of materials (quenlar-VERSION.cdx.json) as a
supply-chain review reads it:

  - valid against the CycloneDX 1.6 JSON schema (validate.js), and a copy
    without its specVersion is not, so the validator is seen to validate;
  - its third-party components are the notices' components, with the same
    names, versions and SPDX expressions, and a package URL naming a Debian
    source package; each binary links the components the notices list for it;
  - every ELF and PE file in the jar, the zip and the Debian package is a
    component whose SHA-256 and SHA-512 are those of the file as shipped, and names each
    place it is shipped in;
  - the comparison with the notices fails on copies with any one third-party
    component removed, or one binary's link to a component removed.

usage: sbom_test.py DIST VERSION NODE_MODULES
"""
import copy
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "packaging", "notices"))
from bill_of_materials import files_of, platform_of  # noqa: E402

failures = []


def expected_hashes(data):
    """The hashes of a file as a review computes them, in the document's order."""
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


def fail(message):
    print(f"FAILED: {message}")
    failures.append(message)


# ---- the notices ------------------------------------------------------------------

BINARY_LINE = re.compile(r"^(\S+) \(((?:Linux|Windows) x86-64|Linux arm64|Linux armhf|Linux riscv64)\)$")
LINKED_LINE = re.compile(r"^    (?P<name>.+) (?P<version>\S+) \((?P<spdx>[^()]+)\):")


def read_notices(text):
    """({(name, version, spdx)}, {(binary, platform): [{(name, version)}, ...]})."""
    components, linked = set(), {}
    lines = text.splitlines()
    binary = None
    for at, line in enumerate(lines):
        match = BINARY_LINE.match(line)
        if match:
            binary = (match.group(1), match.group(2))
            linked.setdefault(binary, []).append(set())
            continue
        if not line:
            binary = None
        elif binary and LINKED_LINE.match(line):
            found = LINKED_LINE.match(line)
            linked[binary][-1].add((found["name"], found["version"]))
        if line.startswith("=== "):
            name, version = line[4:].rsplit(" ", 1)
            spdx = lines[at + 2].removeprefix("SPDX-License-Identifier: ")
            components.add((name, version, spdx))
    return components, linked


# ---- the bill of materials against the notices and the artifacts ---------------------

def faults(bom, notices_components, notices_linked):
    """One line per way the bill of materials disagrees with the notices."""
    found = []
    by_ref = {c["bom-ref"]: c for c in bom.get("components", [])}
    third_party = {c["bom-ref"]: c for c in by_ref.values() if c["bom-ref"].startswith("component:")}
    listed = {(c["name"], c["version"], c["licenses"][0]["expression"]) for c in third_party.values()}
    for missing in sorted(notices_components - listed):
        found.append(f"the notices' component {missing} is not in the bill of materials")
    for extra in sorted(listed - notices_components):
        found.append(f"the bill of materials' component {extra} is not in the notices")
    for component in third_party.values():
        if not re.match(r"^pkg:deb/debian/[a-z0-9][a-z0-9.+-]+@[^?#]+\?arch=source(#.*)?$", component.get("purl", "")):
            found.append(f"{component['name']}: package URL {component.get('purl')!r} names no Debian source package")
    depends = {d["ref"]: d.get("dependsOn", []) for d in bom.get("dependencies", [])}
    for ref, component in by_ref.items():
        if not ref.startswith("binary:"):
            continue
        platform = component["description"].rsplit(" ", 1)[0]
        key = (component["name"], platform)
        links = {(by_ref[r]["name"], by_ref[r]["version"]) for r in depends.get(ref, []) if r in third_party}
        if key not in notices_linked:
            found.append(f"{key[0]} ({platform}) has no block in the notices")
        elif links not in notices_linked[key]:
            found.append(f"{key[0]} ({platform}) links {sorted(links)}, the notices say {notices_linked[key]}")
    return found


def check_shipped(bom, dist, artifacts):
    binaries = [c for c in bom["components"] if c["bom-ref"].startswith("binary:")]
    by_place = {}
    for component in binaries:
        for prop in component.get("properties", []):
            if prop["name"] == "quenlar:shipped-in":
                by_place[prop["value"]] = component
    jar = [c for c in bom["components"] if c["bom-ref"] == f"artifact:{artifacts[0]}"]
    with open(os.path.join(dist, artifacts[0]), "rb") as source:
        if not jar or jar[0]["hashes"] != expected_hashes(source.read()):
            fail(f"{artifacts[0]} is not a component with its SHA-256 and SHA-512")
    count = 0
    for artifact in artifacts:
        for member, data in files_of(os.path.join(dist, artifact)):
            if platform_of(data) is None:
                continue
            count += 1
            place = f"{artifact}!{member}"
            component = by_place.get(place)
            if component is None:
                fail(f"{place} is shipped but no component names it")
            elif component["hashes"] != expected_hashes(data):
                fail(f"{place}: the bill of materials gives {component['hashes']}, the file's are {expected_hashes(data)}")
    natives = {p["value"].split("!", 1)[1] for c in binaries for p in c["properties"]
               if p["value"].startswith(artifacts[0] + "!")}
    for native in ("linux-x86-64/libQuenlar.so", "linux-x86-64/libBrinvale.so",
                   "linux-aarch64/libQuenlar.so", "linux-aarch64/libBrinvale.so",
                   "linux-arm/libQuenlar.so", "linux-arm/libBrinvale.so",
                   "linux-armhf/libQuenlar.so", "linux-armhf/libBrinvale.so",
                   "linux-riscv64/libQuenlar.so", "linux-riscv64/libBrinvale.so",
                   "win32-x86-64/Quenlar.dll", "win32-x86-64/Brinvale.dll"):
        if native not in natives:
            fail(f"the jar's {native} is not listed")
    return count


def main(dist, version, modules):
    bom_path = os.path.join(dist, f"quenlar-{version}.cdx.json")
    zip_name = f"quenlar-{version}-windows-x86_64.zip"
    artifacts = [f"quenlar-jna-{version}.jar", zip_name, f"quenlar_{version}_amd64.deb"]
    validator = [os.environ.get("NODE", "node"), os.path.join(HERE, "validate.js"), modules]

    # ---- the schema ----
    run = subprocess.run(validator + [bom_path], capture_output=True, text=True)
    print(run.stdout + run.stderr, end="")
    if run.returncode != 0:
        fail("the bill of materials is not valid CycloneDX 1.6")
    with open(bom_path, encoding="utf-8") as source:
        bom = json.load(source)
    with tempfile.NamedTemporaryFile("w", suffix=".json") as broken:
        json.dump({k: v for k, v in bom.items() if k != "specVersion"}, broken)
        broken.flush()
        if subprocess.run(validator + [broken.name], capture_output=True).returncode == 0:
            fail("the validator passes a copy without specVersion")
    if bom.get("specVersion") != "1.6" or bom.get("metadata", {}).get("component", {}).get("version") != version:
        fail(f"the document is not CycloneDX 1.6 of release {version}")

    # ---- against the notices ----
    with zipfile.ZipFile(os.path.join(dist, zip_name)) as archive:
        notices = archive.read(f"quenlar-{version}-windows-x86_64/THIRD-PARTY-NOTICES").decode()
    notices_components, notices_linked = read_notices(notices)
    if not notices_components:
        fail("the notices name no component")
    for line in faults(bom, notices_components, notices_linked):
        fail(line)

    # ---- copies with a piece missing must disagree ----
    mutations = 0
    for component in [c for c in bom["components"] if c["bom-ref"].startswith("component:")]:
        mutated = copy.deepcopy(bom)
        mutated["components"] = [c for c in mutated["components"] if c["bom-ref"] != component["bom-ref"]]
        mutations += 1
        if not faults(mutated, notices_components, notices_linked):
            fail(f"the comparison passes with {component['name']} removed")
    for dependency in bom["dependencies"]:
        if not dependency["ref"].startswith("binary:") or not dependency["dependsOn"]:
            continue
        mutated = copy.deepcopy(bom)
        for entry in mutated["dependencies"]:
            if entry["ref"] == dependency["ref"]:
                entry["dependsOn"] = entry["dependsOn"][1:]
        mutations += 1
        if not faults(mutated, notices_components, notices_linked):
            fail(f"the comparison passes with {dependency['dependsOn'][0]} unlinked from {dependency['ref']}")

    # ---- the shipped files ----
    shipped = check_shipped(bom, dist, artifacts)

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(f"the bill of materials is valid, names the notices' {len(notices_components)} components and "
          f"all {shipped} shipped binaries with their SHA-256 and SHA-512; all {mutations} copies with a piece missing fail")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: sbom_test.py DIST VERSION NODE_MODULES")
    sys.exit(main(*sys.argv[1:]))
