#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Packs a folder into a zip or jar whose bytes depend on nothing but the
folder's file names and contents and the release's time:

  - members in the byte order of their paths (a jar's META-INF/ and its
    manifest first, where jar readers look for them), folders included;
  - every member dated SOURCE_DATE_EPOCH (UTC), with Unix modes 755 for
    folders and files the owner may run, 644 for the others, no owner and no
    extra fields;
  - deflated at level 9.

usage: reproducible_zip.py [--jar] [--comment TEXT] OUT FOLDER [NAME]
  NAME: the members go below NAME/ (the folder's own name when NAME is ".").
SOURCE_DATE_EPOCH must be set.
"""
import os
import stat
import sys
import time
import zipfile

MANIFEST_FIRST = ["META-INF/", "META-INF/MANIFEST.MF"]


def fail(message):
    sys.exit(f"reproducible_zip.py: {message}")


def members(folder, top):
    """(member name, path on disk) of every file and folder below folder."""
    found = []
    if top:
        found.append((top + "/", folder))
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                fail(f"{path} is a symbolic link; a zip member must be a file or a folder")
            member = os.path.relpath(path, folder).replace(os.sep, "/")
            if top:
                member = top + "/" + member
            found.append((member + "/" if os.path.isdir(path) else member, path))
    return found


def ordered(found, jar):
    if not jar:
        return sorted(found, key=lambda entry: entry[0].encode())
    first = [entry for name in MANIFEST_FIRST for entry in found if entry[0] == name]
    if len(first) != 2:
        fail("a jar needs META-INF/MANIFEST.MF")
    rest = [entry for entry in found if entry[0] not in MANIFEST_FIRST]
    return first + sorted(rest, key=lambda entry: entry[0].encode())


def main(argv):
    jar = False
    comment = None
    while argv and argv[0].startswith("--"):
        if argv[0] == "--jar":
            jar, argv = True, argv[1:]
        elif argv[0] == "--comment" and len(argv) > 1:
            comment, argv = argv[1], argv[2:]
        else:
            fail(f"unknown option {argv[0]}")
    if len(argv) not in (2, 3):
        fail("usage: reproducible_zip.py [--jar] [--comment TEXT] OUT FOLDER [NAME]")
    out, folder = argv[0], argv[1]
    top = argv[2] if len(argv) == 3 else ""
    if top == ".":
        top = os.path.basename(os.path.abspath(folder))
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must be set to a number of seconds")
    # Zip times are counted from 1980; an earlier epoch is taken as 1980.
    date_time = max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0))

    with zipfile.ZipFile(out + ".tmp", "w") as archive:
        for member, path in ordered(members(folder, top), jar):
            info = zipfile.ZipInfo(member, date_time)
            info.create_system = 3  # Unix, so that the modes below are read
            if member.endswith("/"):
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
                continue
            runnable = os.stat(path).st_mode & stat.S_IXUSR
            info.external_attr = (stat.S_IFREG | (0o755 if runnable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
        if comment is not None:
            archive.comment = comment.encode()
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main(sys.argv[1:])
