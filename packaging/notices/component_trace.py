# SPDX-License-Identifier: Apache-2.0
"""The trace that third_party_notices.py writes beside the notices and that
bill_of_materials.py reads, so that the two name the same components; and the
platforms a shipped binary can be built for.

The trace's lines, separated by tabs:
  component ID NAME VERSION SPDX_EXPRESSION PACKAGE_URL
  binary FILE_NAME PLATFORM BUILT_FILE COMPONENT_ID...
(component lines first, in the notices' order; one binary line per binary).
"""
import struct
from collections import namedtuple

# A platform of the shipped binaries: the name the notices and the bill of
# materials give it, the file format and machine number its binaries carry in
# their header, and what lists the libraries such a binary loads: for ELF, the
# tag of the platform's libraries in `ldconfig -p`; for PE, the binutils objdump
# of its toolchain. A further platform is one more line here.
Platform = namedtuple("Platform", "name format machine ldconfig_tag objdump")
PLATFORMS = (
    Platform("Linux x86-64", "ELF", 62, "x86-64", None),  # EM_X86_64
    Platform("Linux arm64", "ELF", 183, "AArch64", None),  # EM_AARCH64
    Platform("Linux armhf", "ELF", 40, "hard-float", None),  # EM_ARM, ARMv7 hard-float
    Platform("Linux riscv64", "ELF", 243, "double-float", None),  # EM_RISCV, lp64d
    Platform("Windows x86-64", "PE", 0x8664, None, "x86_64-w64-mingw32-objdump"),  # AMD64
)


def _header_of(data):
    """(format, machine) of an ELF or PE file's first bytes, or None."""
    if data.startswith(b"\x7fELF") and len(data) >= 20:
        byte_order = "<" if data[5:6] == b"\x01" else ">"
        return "ELF", struct.unpack_from(byte_order + "H", data, 18)[0]
    if data.startswith(b"MZ") and len(data) >= 0x40:
        at, = struct.unpack_from("<I", data, 0x3C)
        if data[at:at + 4] == b"PE\0\0" and len(data) >= at + 6:
            return "PE", struct.unpack_from("<H", data, at + 4)[0]
    return None


def platform_of(data):
    """The Platform of a binary given its bytes (the first few kilobytes are
    enough), or None for a file that is no binary of a known platform."""
    header = _header_of(data)
    for platform in PLATFORMS:
        if header == (platform.format, platform.machine):
            return platform
    return None


def platform_of_file(path):
    with open(path, "rb") as source:
        return platform_of(source.read(65536))


Component = namedtuple("Component", "ident name version spdx purl")
Binary = namedtuple("Binary", "name platform built components")


def format_trace(components, binaries):
    """The trace's text: Components in the notices' order, then Binaries."""
    lines = ["\t".join(("component",) + tuple(c)) for c in components]
    lines += ["\t".join(("binary", b.name, b.platform, b.built, " ".join(b.components)))
              for b in binaries]
    return "".join(line + "\n" for line in lines)


class TraceError(Exception):
    pass


def read_trace(path):
    """{ident: Component} in the trace's order and the list of Binaries; a line
    of another kind, or a binary naming a component the trace lacks, raises
    TraceError."""
    components, binaries = {}, []
    with open(path, encoding="utf-8") as trace:
        for line in trace:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "component" and len(fields) == 6:
                components[fields[1]] = Component(*fields[1:])
            elif fields[0] == "binary" and len(fields) == 5:
                _, name, platform, built, ids = fields
                binaries.append(Binary(name, platform, built, ids.split()))
            else:
                raise TraceError(f"{path}: a line that is no component and no binary: {line!r}")
    for binary in binaries:
        unknown = [i for i in binary.components if i not in components]
        if unknown:
            raise TraceError(f"{path}: {binary.name} names components the trace lacks: {unknown}")
    return components, binaries
