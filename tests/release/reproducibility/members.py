#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints one line "SHA256 MODE OWNER TIME NAME" for every member of a release
artifact, and of the archives inside it: the members of a zip or jar, of a
Debian package's control and data archives, of a jar inside the zip or the
package. An inner member is named OUTER!INNER. A file that is no archive
prints one line for itself. Two artifacts whose lines are equal hold the same
files with the same bytes, modes, owners and times.

With --grep TEXT (any number of times) it prints nothing of that, but looks
for each TEXT in the bytes of the file and of every member at any depth (a
gzip-compressed member uncompressed), names each member that holds one, and
exits 1 when any does.

usage: members.py [--grep TEXT]... FILE
"""
import gzip
import hashlib
import io
import sys
import tarfile
import zipfile

ARCHIVE_SUFFIXES = (".jar", ".zip", ".deb", ".tar", ".tar.gz", ".tar.xz", ".tar.zst")


def digest(data):
    return hashlib.sha256(data).hexdigest()


def ar_members(data):
    """The members of a Unix ar archive (the outer form of a .deb)."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        mtime = header[16:28].decode().strip()
        owner = header[28:34].decode().strip() + "/" + header[34:40].decode().strip()
        mode = header[40:48].decode().strip()
        yield name, mode, owner, mtime, data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            mode = "%o" % (info.external_attr >> 16)
            stamp = "%04d-%02d-%02dT%02d:%02d:%02d" % info.date_time
            yield info.filename, mode, "-", stamp, archive.read(info)


def tar_members(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for info in archive.getmembers():
            content = archive.extractfile(info).read() if info.isfile() else info.linkname.encode()
            owner = "%s:%s/%d:%d" % (info.uname, info.gname, info.uid, info.gid)
            yield info.name, "%o" % info.mode, owner, str(info.mtime), content


def members_of(name, data):
    if name.endswith((".jar", ".zip")):
        return zip_members(data)
    if name.endswith(".deb"):
        return ar_members(data)
    if ".tar" in name:
        return tar_members(data)
    return None


def walk(name, data, visit):
    found = members_of(name, data)
    if found is None:
        return
    for member, mode, owner, stamp, content in found:
        full = name + "!" + member
        visit(full, mode, owner, stamp, content)
        if member.endswith(ARCHIVE_SUFFIXES):
            walk(full, content, visit)


def main(argv):
    texts = []
    while len(argv) > 2 and argv[0] == "--grep":
        texts.append(argv[1].encode())
        argv = argv[2:]
    if len(argv) != 1:
        sys.exit("usage: members.py [--grep TEXT]... FILE")
    path = argv[0]
    with open(path, "rb") as source:
        data = source.read()
    name = path.rsplit("/", 1)[-1]
    if not texts:
        def listing(full, mode, owner, stamp, content):
            sys.stdout.write("%s %s %s %s %s\n" % (digest(content), mode, owner, stamp, full))
        listing(name, "-", "-", "-", data)
        walk(name, data, listing)
        return 0

    held = []
    def search(full, mode, owner, stamp, content):
        if full.endswith(".gz") and ".tar" not in full:
            content = gzip.decompress(content)
        for text in texts:
            if text in content:
                held.append("FAILED: %s names %s" % (full, text.decode()))
    search(name, "-", "-", "-", data)
    walk(name, data, search)
    print("\n".join(held) if held else "%s names none of: %s" % (name, ", ".join(t.decode() for t in texts)))
    return 1 if held else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
