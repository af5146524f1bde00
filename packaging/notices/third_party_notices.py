#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes THIRD-PARTY-NOTICES: for each shipped binary, the third-party
components linked into it and the libraries it loads from the system, then
each component with its licence texts.

The list comes from the linker maps of the build itself: every archive that
contributed a member and every startup object the linker loaded. An archive
built from Debian sources into a cache (the MinGW build's, the natives') is
traced to its source package through the cache's key file; a file of a Debian
root that debian-root.sh made (the natives' build root) to the package of that
root that installed it; any other file to the Debian package of this machine
that installed it. A file that fits no known component stops the generation,
so that the notices never fall behind a change of the build.

The same trace, written with --trace (its format in component_trace.py), is
what bill_of_materials.py makes the release's CycloneDX bill of materials
from, so that the notices and the bill of materials name the same components.

usage: third_party_notices.py --out FILE [--trace FILE] --version V --jna-version J
           --jar-natives "NAMES" --own DIR [--own DIR]...
           --binaries LIST [--binaries LIST]...
  LIST: lines "FILE_NAME<TAB>LINKER_MAP<TAB>BUILT_FILE", one per binary.
  --own: folders whose files are the project's own (sources, build folders).
  --jar-natives: the native libraries the jar holds, separated by spaces.
"""
import argparse
import functools
import glob
import os
import re
import subprocess
import sys
from collections import namedtuple

import component_trace

PROGRAM = "third_party_notices.py"


class NoticesError(Exception):
    pass


def read_text(path):
    """A file's text; bytes that are not UTF-8 pass through unchanged."""
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as source:
        return source.read()


def run(command):
    """The standard output of a command, and whether it succeeded."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          encoding="utf-8", errors="surrogateescape", check=False)
    return done.stdout, done.returncode == 0


def lines_of(text):
    """The lines of a text, each with its newline (the last one may lack it)."""
    return re.findall(r"[^\n]*\n|[^\n]+$", text)


# ---- the text tools of the notices ----------------------------------------------

def _column_after(column, char):
    return column + 8 - column % 8 if char == "\t" else column + 1


def fold(text, width):
    """Lines longer than width broken after their last blank within width, or
    at width where a line has none (as `fold -s -w WIDTH` does)."""
    out = []
    for line in lines_of(text):
        newline = line.endswith("\n")
        pending = line[:-1] if newline else line
        buffer, column = "", 0
        for char in pending:
            while True:
                next_column = _column_after(column, char)
                if next_column <= width:
                    break
                blank = max(buffer.rfind(" "), buffer.rfind("\t"))
                if blank >= 0:
                    out.append(buffer[:blank + 1] + "\n")
                    buffer = buffer[blank + 1:]
                    column = 0
                    for held in buffer:
                        column = _column_after(column, held)
                    continue
                if not buffer:
                    break
                out.append(buffer + "\n")
                buffer, column = "", 0
            buffer += char
            column = next_column
        out.append(buffer + ("\n" if newline else ""))
    return "".join(out)


def without_trailing_spaces(text):
    return "".join(re.sub(r" *(\n?)$", r"\1", line) for line in lines_of(text))


def indented(words):
    """A paragraph folded to 76 columns and indented by two spaces."""
    folded = without_trailing_spaces(fold(words + "\n", 76))
    return "".join("  " + line for line in lines_of(folded))


def line_range(text, first, last):
    """The lines from one matching `first` to the next one after it matching
    `last`, each time `first` matches again after that (sed's /A/,/B/p)."""
    out, inside = [], False
    for line in lines_of(text):
        content = line.rstrip("\n")
        if inside:
            out.append(line)
            inside = not re.search(last, content)
        elif re.search(first, content):
            out.append(line)
            inside = True
    return out


def dep5_excerpt(text, include, exclude=()):
    """The part of a machine-readable Debian copyright file that covers the
    files a build used: every "Files:" paragraph one of whose patterns is "*"
    (when "*" is among the prefixes in include) or starts with one of the
    prefixes and not with one in exclude, followed by the stand-alone
    "License:" paragraphs those paragraphs name."""
    def wanted_pattern(pattern):
        if any(pattern.startswith(prefix) for prefix in exclude):
            return False
        return any(pattern == "*" if prefix == "*" else pattern.startswith(prefix)
                   for prefix in include)

    out, licences, standalone = [], [], {}
    for paragraph in re.split(r"\n\n+", text.strip("\n")):
        lines = paragraph.split("\n")
        if lines[0].startswith("Files:"):
            patterns = []
            for index, line in enumerate(lines):
                if index > 0 and re.match(r"[A-Za-z-]+:", line):
                    break
                patterns += re.split(r"[ \t]+", re.sub(r"^Files:", "", line))
            if not any(p and wanted_pattern(p) for p in patterns):
                continue
            out.append(paragraph + "\n\n")
            for line in lines:
                if line.startswith("License:"):
                    # The licence names of "A and B", "A or B", "A, B".
                    value = re.sub(r"[()]", " ", re.sub(r"^License: *", "", line)).lower()
                    for name in re.split(r" +(?:and|or) +|, *| +", value):
                        if name not in ("", "and", "or") and name not in licences:
                            licences.append(name)
        elif lines[0].startswith("License:"):
            standalone[re.sub(r"^License: *", "", lines[0]).lower()] = paragraph
    out += [standalone[name] + "\n\n" for name in licences if name in standalone]
    return "".join(out)


def upstream_version(version):
    """1:2.1.5-2 -> 2.1.5; 4.6.0+dfsg-12 -> 4.6.0"""
    for pattern in (r"^[0-9]*:", r"-[^-]*$", r"[+~]dfsg.*", r"\.dfsg.*"):
        version = re.sub(pattern, "", version, count=1)
    return version


# ---- what the linker used ----------------------------------------------------------

MAP_SECTIONS = re.compile(r"(Discarded input sections|Memory Configuration|Allocating common symbols"
                          r"|As-needed library included|Linker script and memory map)")


def linked_inputs(map_text):
    """The absolute paths, resolved and sorted, of the archives that contributed
    members and of the objects the linker loaded, as a GNU linker map names
    them; paths relative to the build folder are the project's own objects."""
    paths, members = set(), False
    for line in map_text.split("\n"):
        if line.startswith("Archive member included to satisfy reference"):
            members = True
            continue
        if MAP_SECTIONS.match(line):
            members = False
        if members and line and line[0] not in " \t":
            paths.add(line.split()[0].split("(", 1)[0])
        loaded = re.fullmatch(r"LOAD ([^ ]+\.o)", line)
        if loaded:
            paths.add(loaded.group(1))
    return sorted({os.path.realpath(p) for p in paths if p.startswith("/")}, key=os.fsencode)


# ---- where a linked file came from ----------------------------------------------------

def cache_prefix_of(path):
    """The cache prefix an archive was installed into (PREFIX/lib/x.a, with the
    key file PREFIX/quenlar-*-key.txt), or None."""
    prefix = os.path.dirname(os.path.dirname(path))
    return prefix if glob.glob(glob.escape(prefix) + "/quenlar-*-key.txt") else None


def key_value(prefix, name):
    """The value of NAME= in the cache key of PREFIX."""
    values = []
    for key_file in sorted(glob.glob(glob.escape(prefix) + "/quenlar-*-key.txt")):
        values += [line[len(name) + 1:] for line in read_text(key_file).split("\n")
                   if line.startswith(name + "=")]
    return "\n".join(values)


def root_of(path):
    """The Debian root (ENTRY/root, with ENTRY/debian-root-key.txt) a file lies
    in, or ""."""
    if "/root/" not in path:
        return ""
    entry = path.split("/root/", 1)[0]
    return entry + "/root" if os.path.isfile(entry + "/debian-root-key.txt") else ""


def dpkg_query(root, *arguments):
    """dpkg-query on this machine, or on the Debian root ROOT when not empty."""
    admindir = [f"--admindir={root}/var/lib/dpkg"] if root else []
    return run(["dpkg-query", *admindir, *arguments])


@functools.lru_cache(maxsize=None)
def owning_package(path):
    """The Debian binary package that installed a file (of this machine, or of
    the root it lies in), or ""."""
    root = root_of(path)
    inside = path[len(root):]
    # With the merged /usr, dpkg may know a library under /lib or under /usr/lib.
    for candidate in (inside, inside[len("/usr"):] if inside.startswith("/usr") else inside,
                      "/usr" + inside):
        found, _ = dpkg_query(root, "-S", candidate)
        first = found.split("\n", 1)[0]
        if ":" in first:
            return first.split(":", 1)[0]
    return ""


@functools.lru_cache(maxsize=None)
def package_version(package, root=""):
    version, ok = dpkg_query(root, "-W", "-f=${Version}", package)
    if not ok:
        raise NoticesError(f"no version of the Debian package {package}"
                           + (f" in the root {root}" if root else ""))
    return version


def release_of(root):
    """The Debian release of a root, for the notices: "Debian 11" and the like."""
    fields = {}
    for line in read_text(root + "/etc/os-release").split("\n"):
        key, _, value = line.partition("=")
        fields[key] = value.strip().strip("\"'")
    return f"Debian {fields.get('VERSION_ID', '')}"


# The component of an archive built into a cache, by the archive's name.
CACHE_ARCHIVES = (
    (r"libopencv_.*\.a", "opencv"),
    (r"libz\.a", "zlib"),
    (r"libpng.*\.a", "libpng"),
    (r"libjpeg\.a", "libjpeg-turbo"),
    (r"libtbb\.a", "onetbb"),
    (r"libdeflate\.a", "libdeflate"),
)
# The component of a file a Debian root's package installed, and of one this
# machine's package installed, by "PACKAGE:FILE_NAME"; the first that matches.
# The cross-built natives' runtimes come from the root's cross packages of
# their Debian architecture, one a line, with the GCC runtime libraries linked
# into them.
CROSS_NATIVES_ARCHES = {
    "arm64": "libgcc, libstdc++",
    "armhf": "libgcc, libstdc++",
    "riscv64": "libgcc, libstdc++, libatomic",
}
ROOT_PACKAGES = (
    (r"libgcc-.*-dev:.*|libstdc\+\+-.*-dev:.*", "gcc-runtime-natives"),
    (r"libc6-dev:.*", "glibc-natives"),
) + tuple(entry for arch in CROSS_NATIVES_ARCHES for entry in (
    (rf"libgcc-.*-dev-{arch}-cross:.*|libstdc\+\+-.*-dev-{arch}-cross:.*", f"gcc-runtime-natives-{arch}"),
    (rf"libc6-dev-{arch}-cross:.*", f"glibc-natives-{arch}"),
))
MACHINE_PACKAGES = (
    (r"mingw-w64-x86-64-dev:(libpthread|libwinpthread)\.a", "winpthreads"),
    (r"mingw-w64-x86-64-dev:.*", "mingw-w64-runtime"),
    (r"gcc-mingw-w64-x86-64-.*:.*|g\+\+-mingw-w64-x86-64-.*:.*", "gcc-runtime-mingw"),
    (r"libgcc-.*-dev:.*|libstdc\+\+-.*-dev:.*", "gcc-runtime"),
    (r"libc6-dev:.*", "glibc"),
)


def first_match(table, text):
    return next((ident for pattern, ident in table if re.fullmatch(pattern, text, re.DOTALL)), None)


# Where a linked file came from: its component, the cache prefix it was built
# into (or None), the Debian package that installed it (or "") and the root of
# that package ("" for this machine).
Origin = namedtuple("Origin", "ident prefix package root")


def classify(path):
    name = os.path.basename(path)
    prefix = cache_prefix_of(path)
    if prefix:
        ident = first_match(CACHE_ARCHIVES, name)
        if not ident:
            raise NoticesError(f"no component known for {path}, built into the cache {prefix}")
        return Origin(ident, prefix, "", "")
    package, root = owning_package(path), root_of(path)
    ident = first_match(ROOT_PACKAGES if root else MACHINE_PACKAGES, f"{package}:{name}")
    if not ident:
        owner = f"'{package or 'none'}'"
        raise NoticesError(f"no component known for {path} (package {owner} of the root {root})" if root
                           else f"no component known for {path} (Debian package {owner})")
    return Origin(ident, None, package, root)


# ---- the components ---------------------------------------------------------------

BUILT_FROM_SOURCE = ("opencv", "zlib", "libpng", "libjpeg-turbo", "onetbb", "libdeflate")
SOURCE_PACKAGE_OF = {"libpng": "libpng1.6"}


class Components:
    """The components met so far, in the order first met: the binaries each is
    linked into, and where its code came from (the last binary's word)."""

    def __init__(self):
        self.order = []
        self.binaries = {}
        self.prefix, self.package, self.root = {}, {}, {}

    def note(self, ident, binary):
        if ident not in self.binaries:
            self.order.append(ident)
            self.binaries[ident] = []
        if binary not in self.binaries[ident]:
            self.binaries[ident].append(binary)

    def note_origin(self, origin):
        if origin.prefix:
            self.prefix[origin.ident] = origin.prefix
        if origin.package:
            self.package[origin.ident] = origin.package
        if origin.root:
            self.root[origin.ident] = origin.root

    def describe(self, ident):
        """(NAME, VERSION, SPDX expression) of a component."""
        prefix, package, root = self.prefix.get(ident), self.package.get(ident, ""), self.root.get(ident, "")

        def cached(source_package):
            return upstream_version(key_value(prefix, source_package))

        def installed():
            return upstream_version(package_version(package, root))

        gcc = "GPL-3.0-or-later WITH GCC-exception-3.1"
        described = {
            "opencv": lambda: ("OpenCV", cached("opencv"), "Apache-2.0 AND BSD-3-Clause"),
            "eigen": lambda: ("Eigen", cached("libeigen3-dev"), "MPL-2.0"),
            "zlib": lambda: ("zlib", cached("zlib"), "Zlib"),
            "libpng": lambda: ("libpng", cached("libpng1.6"), "libpng-2.0"),
            "libjpeg-turbo": lambda: ("libjpeg-turbo", cached("libjpeg-turbo"), "IJG AND BSD-3-Clause AND Zlib"),
            "onetbb": lambda: ("oneTBB", cached("onetbb"), "Apache-2.0"),
            "libdeflate": lambda: ("libdeflate", cached("libdeflate"), "MIT"),
            "gcc-runtime-mingw": lambda: (
                "GCC runtime libraries of the Windows build (libgcc, libstdc++)", installed(), gcc),
            "gcc-runtime": lambda: ("GCC runtime of the Linux build (libgcc start-up files)", installed(), gcc),
            "mingw-w64-runtime": lambda: (
                "MinGW-w64 runtime (C runtime start-up, libmingw32, libmingwex, import libraries)",
                installed(), "ZPL-2.1 AND LicenseRef-MinGW-w64-CRT"),
            "winpthreads": lambda: ("winpthreads (MinGW-w64 POSIX threads)", installed(), "MIT AND BSD-3-Clause"),
            "glibc": lambda: ("GNU C Library start-up files", installed(), "LGPL-2.1-or-later"),
            "gcc-runtime-natives": lambda: (
                "GCC runtime libraries of the self-contained Linux natives (libgcc, libstdc++)", installed(), gcc),
            "glibc-natives": lambda: (
                "GNU C Library start-up files of the self-contained Linux natives", installed(),
                "LGPL-2.1-or-later"),
        }
        for arch, runtime in CROSS_NATIVES_ARCHES.items():
            described[f"gcc-runtime-natives-{arch}"] = lambda arch=arch, runtime=runtime: (
                f"GCC runtime libraries of the self-contained {arch} Linux natives ({runtime})",
                installed(), gcc)
            described[f"glibc-natives-{arch}"] = lambda arch=arch: (
                f"GNU C Library start-up files of the self-contained {arch} Linux natives", installed(),
                "LGPL-2.1-or-later")
        if ident not in described:
            raise NoticesError(f"no description of component {ident}")
        return described[ident]()

    def debian_source(self, ident):
        """(SOURCE_PACKAGE, VERSION): the Debian source package a component's
        code came from."""
        prefix = self.prefix.get(ident)
        if ident in BUILT_FROM_SOURCE:
            source = SOURCE_PACKAGE_OF.get(ident, ident)
            return source, key_value(prefix, source)
        if ident == "eigen":
            return "eigen3", key_value(prefix, "libeigen3-dev")
        root = self.root.get(ident, "")
        found, _ = dpkg_query(root, "-W", "-f=${source:Package} ${source:Version}\n", self.package.get(ident, ""))
        source, _, version = found.split("\n", 1)[0].strip().partition(" ")
        return source, version.strip()

    def origin(self, ident):
        """Where a component's code came from, in a sentence."""
        source, version = self.debian_source(ident)
        if ident in BUILT_FROM_SOURCE:
            return (f"Built statically from the Debian source package {source} {version}, with Debian's patches"
                    f" (`apt-get source {source}={version}`).")
        if ident == "eigen":
            return ("Header-only; compiled into OpenCV's core module from the Debian package libeigen3-dev"
                    f" {version} (source: `apt-get source {source}`).")
        package, root = self.package.get(ident, ""), self.root.get(ident, "")
        release = release_of(root) if root else "Debian"
        return (f"From the {release} package {package} {package_version(package, root)}"
                f" (source package {source} {version}).")

    def package_url(self, ident):
        """The package URL of a component: its Debian source package and version,
        and, for a part of a source package that holds several components, the
        part's folder."""
        source, version = self.debian_source(ident)
        part = {"mingw-w64-runtime": "#mingw-w64-crt",
                "winpthreads": "#mingw-w64-libraries/winpthreads"}.get(ident, "")
        return f"pkg:deb/debian/{source}@{version.replace('+', '%2B')}?arch=source{part}"

    def source_tree(self, ident, source_package):
        """The unpacked source tree of a package built into the cache:
        PREFIX/../src/PACKAGE_VERSION/tree."""
        prefix = self.prefix.get(ident)
        version = key_value(prefix, source_package).replace(":", "_").replace("~", "-")
        tree = f"{os.path.dirname(prefix)}/src/{source_package}_{version}/tree"
        if not os.path.isdir(tree):
            raise NoticesError(f"the source tree of {source_package} is not in the cache ({tree})")
        return tree

    def licence_texts(self, ident):
        """The licence texts of a component, as the sources and packages carry
        them (those of a root's packages as the root has them)."""
        package, root = self.package.get(ident, ""), self.root.get(ident, "")

        def show(title, path):
            return f"--- {title}\n\n{read_text(path)}\n"

        if ident == "opencv":
            tree = self.source_tree(ident, "opencv")
            return (show("COPYRIGHT", f"{tree}/COPYRIGHT") + show("LICENSE", f"{tree}/LICENSE")
                    + show("modules/core/3rdparty/SoftFloat/COPYING.txt",
                           f"{tree}/modules/core/3rdparty/SoftFloat/COPYING.txt")
                    + "--- debian/copyright, the parts covering the modules built\n\n"
                    + dep5_excerpt(read_text(f"{tree}/debian/copyright"),
                                   ("*", "modules/core/", "modules/imgproc/", "modules/imgcodecs/")))
        if ident == "eigen":
            copyright_file = "/usr/share/doc/libeigen3-dev/copyright"
            return (f"--- {copyright_file}, the parts covering Eigen/\n\n"
                    + dep5_excerpt(read_text(copyright_file), ("*", "Eigen/"))
                    + show("Mozilla Public License 2.0", "/usr/share/common-licenses/MPL-2.0"))
        single_licence = {"zlib": ("zlib", "LICENSE"), "libpng": ("libpng1.6", "LICENSE"),
                          "onetbb": ("onetbb", "LICENSE.txt"), "libdeflate": ("libdeflate", "COPYING")}
        if ident in single_licence:
            source, name = single_licence[ident]
            return show(name, f"{self.source_tree(ident, source)}/{name}")
        if ident == "libjpeg-turbo":
            tree = self.source_tree(ident, "libjpeg-turbo")
            return show("LICENSE.md", f"{tree}/LICENSE.md") + show("README.ijg", f"{tree}/README.ijg")
        copyright_file = f"/usr/share/doc/{package}/copyright"
        if ident.startswith("gcc-runtime"):
            exception = line_range(read_text(root + copyright_file),
                                   r"^The following runtime libraries are licensed",
                                   r"requirements of the license of GCC\.")
            return (f"--- {copyright_file}: the runtime libraries and the GCC Runtime Library Exception\n\n"
                    + "".join(exception) + "\n"
                    + show("GNU General Public License version 3", f"{root}/usr/share/common-licenses/GPL-3"))
        if ident == "mingw-w64-runtime":
            return (f"--- {copyright_file}, the parts covering the C runtime\n\n"
                    + dep5_excerpt(read_text(copyright_file), ("*", "mingw-w64-crt/")))
        if ident == "winpthreads":
            return (f"--- {copyright_file}, the parts covering winpthreads\n\n"
                    + dep5_excerpt(read_text(copyright_file), ("mingw-w64-libraries/winpthreads/",),
                                   ("mingw-w64-libraries/winpthreads/tests_pthread/",)))
        if ident.startswith("glibc"):
            licence = line_range(read_text(root + copyright_file),
                                 r"^\* Most of the GNU C library", r"^\* The utilities")[:-1]
            exception = fold("The start-up files linked into programs and libraries (Scrt1.o, crti.o,"
                             " crtn.o) and the static parts of the library (libc_nonshared.a)"
                             " carry the library's exception that gives unlimited permission to"
                             " link them into other programs and to distribute those programs without"
                             " restriction coming from their use.\n", 78)
            return (f"--- {copyright_file}, the library's licence\n\n" + "".join(licence)
                    + without_trailing_spaces(exception) + "\n")
        return ""


# ---- each binary ------------------------------------------------------------------

def loaded_libraries(platform, path):
    """The summary's lines on what a binary loads from the system."""
    if platform.format == "PE":
        listing, ok = run([platform.objdump, "-p", path])
        if not ok:
            raise NoticesError(f"{platform.objdump} cannot read {path}")
        names = sorted({m.group(1) for m in re.finditer(r"(?m)^[ \t\r\f\v]*DLL Name: (.*)$", listing)})
        return f"  loaded from the system: {''.join(n + ' ' for n in names)}(parts of Windows)\n"
    dynamic, ok = run(["readelf", "-d", path])
    if not ok:
        raise NoticesError(f"readelf cannot read {path}")
    needed = [re.sub(r".*\(NEEDED\).*\[(.*)\]", r"\1", line, count=1)
              for line in dynamic.split("\n") if re.search(r"\(NEEDED\).*\[.*\]", line)]
    needed = " ".join(needed).split()
    if not needed:
        return "  loaded from the system: nothing\n"
    cache, _ = run(["ldconfig", "-p"])
    lines = ["  loaded from the system, not shipped:\n"]
    for library in needed:
        resolved = next((line.split()[-1] for line in cache.split("\n")
                         if line.split()[:1] == [library] and platform.ldconfig_tag in line), None)
        if not resolved and platform.ldconfig_tag not in cache:
            # No library of that platform on this machine (the ARM natives').
            lines.append(f"    {library} (the C library of the system that loads it)\n")
            continue
        owner = owning_package(os.path.realpath(resolved)) if resolved else ""
        lines.append(f"    {library} (Debian package {owner or 'unknown'})\n")
    return "".join(lines)


def describe_binary(name, map_path, built, own, components):
    """The notices' block of one binary and its line of the trace."""
    if not os.path.isfile(map_path):
        raise NoticesError(f"no linker map for {name} ({map_path})")
    if not os.path.isfile(built):
        raise NoticesError(f"{name} is not built ({built})")
    platform = component_trace.platform_of_file(built)
    if not platform:
        raise NoticesError(f"{name} is a binary of no known platform ({built})")
    files = {}  # component -> its files linked into this binary, in the order first met
    for path in linked_inputs(read_text(map_path)):
        if any(path.startswith(folder + "/") for folder in own):
            continue
        origin = classify(path)
        components.note_origin(origin)
        files.setdefault(origin.ident, []).append(os.path.basename(path))
        components.note(origin.ident, name)
        # Eigen's templates are compiled into OpenCV's core when OpenCV was built with it.
        information = f"{origin.prefix}/opencv-build-information.txt"
        if origin.ident == "opencv" and os.path.isfile(information) and \
                re.search(r"Eigen: *YES", read_text(information)):
            components.prefix["eigen"] = origin.prefix
            files.setdefault("eigen", ["(compiled into OpenCV's core)"])
            components.note("eigen", name)

    block = [f"{name} ({platform.name})\n"]
    if files:
        block.append("  linked in:\n")
        for ident, linked in files.items():
            component, version, spdx = components.describe(ident)
            block.append(f"    {component} {version} ({spdx}): {' '.join(linked)}\n")
    else:
        block.append("  linked in: no third-party code\n")
    block.append(loaded_libraries(platform, built) + "\n")
    trace = component_trace.Binary(name, platform.name, os.path.realpath(built), list(files))
    return "".join(block), trace


def read_binaries_list(path):
    """(FILE_NAME, LINKER_MAP, BUILT_FILE) of each line of a list of binaries."""
    if not os.path.isfile(path):
        raise NoticesError(f"no list of binaries at {path}")
    entries = []
    for number, line in enumerate(read_text(path).split("\n"), 1):
        if not line.strip("\t"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or not all(fields):
            raise NoticesError(f"{path}:{number}: not FILE_NAME<TAB>LINKER_MAP<TAB>BUILT_FILE: {line!r}")
        entries.append(tuple(fields))
    return entries


# ---- the file ---------------------------------------------------------------------

def notices(version, jna_version, jar_natives, summary, windows_files, components):
    jar = f"quenlar-jna-{version}.jar"
    title = f"Third-party notices for Quenlar {version}"
    parts = [f"""{title}
{'=' * len(title)}

Quenlar's own code is licensed under the Apache License 2.0
(SPDX-License-Identifier: Apache-2.0; the text is in LICENSE). The files of the
release also hold, or load at run time, the third-party components below. This
file is made from the linker maps of the build that produced those files, so it
names what was linked into each of them.

Files and what they hold
------------------------

""", summary, f"{jar}\n",
             indented(f"holds the binding's classes and the native libraries {jar_natives},"
                      f" whose contents are listed above. It needs JNA {jna_version} (Maven"
                      " net.java.dev.jna:jna, LGPL-2.1-or-later OR Apache-2.0), which the Java host"
                      " provides as jna.jar; JNA is not part of the jar."),
             f"\nquenlar_{version}_amd64.deb\n",
             indented(f"holds the Linux files above that are not under the jar's linux-*/ folders, and {jar}."
                      " They link Debian's shared OpenCV 4.6, whose runtime packages are"
                      " dependencies of the package, installed by apt, not part of it.")]
    if windows_files:
        parts += [f"\nquenlar-{version}-windows-x86_64.zip\n", indented(f"holds the Windows files above and {jar}.")]
    parts.append("\nComponents\n----------\n\n")
    for ident in components.order:
        name, component_version, spdx = components.describe(ident)
        parts += [f"=== {name} {component_version}\n\n",
                  f"SPDX-License-Identifier: {spdx}\n",
                  f"Linked into:{''.join(' ' + b for b in components.binaries[ident])}\n",
                  f"{components.origin(ident)}\n\n",
                  components.licence_texts(ident), "\n"]
    return "".join(parts)


def write(path, text):
    """Replaces a file by its new text at once, after the text is complete."""
    with open(path + ".tmp", "w", encoding="utf-8", errors="surrogateescape", newline="") as target:
        target.write(text)
    os.replace(path + ".tmp", path)


def main(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, allow_abbrev=False,
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--trace")
    parser.add_argument("--version", required=True)
    parser.add_argument("--jna-version", default="")
    parser.add_argument("--jar-natives", default="")
    parser.add_argument("--own", action="append", default=[])
    parser.add_argument("--binaries", action="append", required=True)
    options = parser.parse_args(argv)
    own = [os.path.realpath(folder) for folder in options.own]

    components = Components()
    summary, traced, windows_files = [], [], []
    for binaries_list in options.binaries:
        for name, map_path, built in read_binaries_list(binaries_list):
            block, binary = describe_binary(name, map_path, built, own, components)
            summary.append(block)
            traced.append(binary)
            if binary.platform.startswith("Windows"):
                windows_files.append(name)

    text = notices(options.version, options.jna_version, options.jar_natives, "".join(summary),
                   windows_files, components)
    trace = [component_trace.Component(ident, *components.describe(ident), components.package_url(ident))
             for ident in components.order]
    write(options.out, text)
    if options.trace:
        write(options.trace, component_trace.format_trace(trace, traced))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (NoticesError, OSError) as error:
        sys.exit(f"{PROGRAM}: {error}")
