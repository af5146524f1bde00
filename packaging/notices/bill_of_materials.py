#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the release's software bill of materials, CycloneDX 1.6 JSON, from
the linker-map trace that third_party_notices.py wrote with the notices (so
that the two name the same components; component_trace.py reads it) and from
the release's artifacts:

  - the jar, and every binary the artifacts hold (the natives in the jar, the
    programs and libraries in the zip and the Debian package), each with the
    SHA-256 and SHA-512 of the file as shipped and the places it is shipped in;
  - every third-party component of the trace, with its name, version, licence
    (an SPDX expression) and the package URL of its Debian source package;
  - which component each binary has linked in, and which binaries the jar
    holds, as dependencies.

A shipped binary is matched to the trace's binary of the same file name and
platform; where several trace binaries share both (one library built twice),
by the GNU build ID that the shipped ELF file keeps from its build. A shipped
binary that the trace does not know stops the generation.

Every value comes from the inputs, the time from SOURCE_DATE_EPOCH and the
serial number from the artifacts' hashes, so two builds of one commit write
the same file.

usage: bill_of_materials.py --trace TRACE --version V --group GROUP_ID --out FILE ARTIFACT...
"""
import datetime
import hashlib
import io
import json
import os
import struct
import sys
import tarfile
import uuid
import zipfile

import component_trace

PROJECT = "quenlar"
LICENSE = "Apache-2.0"


def fail(message):
    sys.exit(f"bill_of_materials.py: {message}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def hashes(data):
    """The hashes a component carries of its file: SHA-256, which SHA256SUMS
    also gives, and SHA-512."""
    return [{"alg": "SHA-256", "content": sha256(data)},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


# ---- binaries in the artifacts ---------------------------------------------------

def platform_of(data):
    """The platform's name of a binary's bytes, or None for a file that is none."""
    platform = component_trace.platform_of(data)
    return platform.name if platform else None


def build_id(data):
    """The GNU build ID of an ELF64 little-endian file, or None."""
    if not data.startswith(b"\x7fELF\x02\x01"):
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    for index in range(shnum):
        sh_type, = struct.unpack_from("<I", data, shoff + index * shentsize + 4)
        if sh_type != 7:  # SHT_NOTE
            continue
        offset, size = struct.unpack_from("<QQ", data, shoff + index * shentsize + 0x18)
        at = offset
        while at + 12 <= offset + size:
            namesz, descsz, note_type = struct.unpack_from("<III", data, at)
            name_at = at + 12
            desc_at = name_at + (namesz + 3) // 4 * 4
            if note_type == 3 and data[name_at:name_at + namesz] == b"GNU\0":  # NT_GNU_BUILD_ID
                return data[desc_at:desc_at + descsz].hex()
            at = desc_at + (descsz + 3) // 4 * 4
    return None


def files_of(artifact):
    """(member name, bytes) of the regular files in a jar, zip or Debian package."""
    name = os.path.basename(artifact)
    with open(artifact, "rb") as source:
        data = source.read()
    if name.endswith((".jar", ".zip")):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    yield info.filename, archive.read(info)
    elif name.endswith(".deb"):
        at = 8
        while at + 60 <= len(data):
            member = data[at:at + 16].decode().strip().rstrip("/")
            size = int(data[at + 48:at + 58].decode().strip())
            if member.startswith("data.tar"):
                with tarfile.open(fileobj=io.BytesIO(data[at + 60:at + 60 + size])) as tar:
                    for info in tar.getmembers():
                        if info.isfile():
                            yield info.name.lstrip("./"), tar.extractfile(info).read()
            at += 60 + size + (size & 1)


def trace_binary_of(member, data, binaries):
    """The trace's binary of a shipped file. The trace names a binary by its file
    name, or by its place in the artifact that ships it (the jar's
    self-contained natives: linux-x86-64/libQuenlar.so)."""
    platform = platform_of(data)
    name = member.rsplit("/", 1)[-1]
    candidates = [b for b in binaries if b.platform == platform and
                  (b.name == name or ("/" in b.name and
                                      (member == b.name or member.endswith("/" + b.name))))]
    if len(candidates) > 1:
        shipped_id = build_id(data)
        candidates = [b for b in candidates if shipped_id and build_id(read(b.built)) == shipped_id]
    if len(candidates) != 1:
        fail(f"{name} ({platform}) matches {len(candidates)} binaries of the trace")
    return candidates[0]


def read(path):
    with open(path, "rb") as source:
        return source.read()


# ---- the document ----------------------------------------------------------------

def main(argv):
    options = {}
    artifacts = []
    while argv:
        if argv[0] in ("--trace", "--version", "--group", "--out") and len(argv) > 1:
            options[argv[0]] = argv[1]
            argv = argv[2:]
        else:
            artifacts.append(argv[0])
            argv = argv[1:]
    trace_path, version, group, out = (options.get(o) for o in ("--trace", "--version", "--group", "--out"))
    if not (trace_path and version and group and out and artifacts):
        fail("usage: bill_of_materials.py --trace TRACE --version V --group GROUP_ID --out FILE ARTIFACT...")
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must be set to a number of seconds")

    try:
        components, binaries = component_trace.read_trace(trace_path)
    except component_trace.TraceError as error:
        fail(str(error))
    release_ref = f"{PROJECT}@{version}"
    shipped = {}  # SHA-256 -> component of the binary, in the order first met
    holds = {}  # artifact's bom-ref -> bom-refs of the binaries it holds
    tops = []
    artifact_hashes = []
    for artifact in artifacts:
        name = os.path.basename(artifact)
        artifact_hashes.append(sha256(read(artifact)))
        top_ref = None
        if name.endswith(".jar") and not name.endswith(("-sources.jar", "-javadoc.jar")):
            top_ref = f"artifact:{name}"
            tops.append({
                "type": "library", "bom-ref": top_ref, "name": name[:-len(f"-{version}.jar")],
                "version": version, "hashes": hashes(read(artifact)),
                "licenses": [{"expression": LICENSE}],
                "purl": f"pkg:maven/{group}/{name[:-len(f'-{version}.jar')]}@{version}?type=jar",
            })
            holds[top_ref] = []
        for member, data in files_of(artifact):
            if platform_of(data) is None:
                continue
            file_name = member.rsplit("/", 1)[-1]
            digest = sha256(data)
            if digest not in shipped:
                binary = trace_binary_of(member, data, binaries)
                kind = "application" if not file_name.endswith((".so", ".dll")) else "library"
                shipped[digest] = {
                    "type": kind, "bom-ref": f"binary:{name}!{member}", "name": binary.name,
                    "version": version, "description": f"{binary.platform} {kind}",
                    "hashes": hashes(data),
                    "licenses": [{"expression": LICENSE}],
                    "properties": [],
                    "linked": binary.components,
                }
            shipped[digest]["properties"].append({"name": f"{PROJECT}:shipped-in", "value": f"{name}!{member}"})
            # One file may be shipped twice in an artifact (the 32-bit ARM pair
            # under both of JNA's names for it): the artifact holds it once.
            if top_ref and shipped[digest]["bom-ref"] not in holds[top_ref]:
                holds[top_ref].append(shipped[digest]["bom-ref"])

    third_party = []
    for ident, component in components.items():
        third_party.append({
            "type": "library", "bom-ref": f"component:{ident}", "name": component.name,
            "version": component.version, "licenses": [{"expression": component.spdx}],
            "purl": component.purl,
        })
    dependencies = [{"ref": release_ref,
                     "dependsOn": [c["bom-ref"] for c in tops] + [c["bom-ref"] for c in shipped.values()]}]
    dependencies += [{"ref": ref, "dependsOn": held} for ref, held in holds.items()]
    for binary in shipped.values():
        dependencies.append({"ref": binary["bom-ref"],
                             "dependsOn": [f"component:{i}" for i in binary.pop("linked")]})
    dependencies += [{"ref": c["bom-ref"], "dependsOn": []} for c in third_party]

    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"{release_ref}:" + ":".join(artifact_hashes))
    stamp = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    document = {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": stamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": {"type": "application", "bom-ref": release_ref, "name": PROJECT,
                          "version": version, "licenses": [{"expression": LICENSE}]},
        },
        "components": tops + list(shipped.values()) + third_party,
        "dependencies": dependencies,
    }
    with open(out + ".tmp", "w", encoding="utf-8") as target:
        json.dump(document, target, indent=2, ensure_ascii=False)
        target.write("\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main(sys.argv[1:])
