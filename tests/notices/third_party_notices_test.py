#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The third-party notices generator on a small build made here: linker maps
naming archives of a third-party cache and start-up objects of a Debian root
(with a dpkg database of its own), the notices and the trace it writes from
them, what it refuses, and the text tools whose output the notices must keep
byte for byte (fold, the excerpt of a machine-readable copyright file).

usage: third_party_notices_test.py [unittest arguments]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
NOTICES = os.path.join(HERE, "..", "..", "packaging", "notices")
sys.path.insert(0, NOTICES)
import component_trace  # noqa: E402
import third_party_notices as notices  # noqa: E402

GENERATOR = os.path.join(NOTICES, "third_party_notices.py")


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as target:
        target.write(text)


def elf_header(machine):
    """An ELF64 little-endian header alone: no sections, no dynamic section."""
    return (b"\x7fELF\x02\x01\x01" + bytes(9)
            + struct.pack("<HHIQQQIHHHHHH", 3, machine, 1, 0, 0, 0, 0, 64, 56, 0, 64, 0, 0))


def pe_header(machine):
    """The DOS stub's pointer and a PE signature with its machine number."""
    return b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", machine) + bytes(18)


def linker_map(archive_members, loaded):
    """A GNU linker map's parts that the notices read: the members taken from
    archives (ARCHIVE(MEMBER), each with the reference it satisfied on the next
    line) and the objects loaded."""
    lines = ["Archive member included to satisfy reference by file (symbol)", ""]
    for archive, member in archive_members:
        lines += [f"{archive}({member})", "                              main.o (some_symbol)"]
    lines += ["", "Discarded input sections", "",
              " .text          0x0000000000000000        0x0 CMakeFiles/own.o",
              "", "Memory Configuration", "", "Linker script and memory map", ""]
    lines += [f"LOAD {path}" for path in loaded]
    lines += ["LOAD CMakeFiles/Quenlar.dir/inspection/exports.cpp.o", ""]
    return "\n".join(lines)


COPYRIGHT = textwrap.dedent("""\
    Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
    Upstream-Name: sample

    Files: *
    Copyright: the authors
    License: Apache-2.0 and (BSD-3-clause or MIT)

    Files: 3rdparty/*
     modules/core/src/*
    Copyright: others
    License: BSD-3-clause

    Files: 3rdparty/*
    Copyright: nobody we link
    License: Unlinked

    Files: modules/core/tests/*
    Copyright: tests
    License: MIT, Zlib

    License: Unlinked
     Never shown.

    License: bsd-3-clause
     Redistribution is permitted.

    License: Apache-2.0
     See /usr/share/common-licenses/Apache-2.0.

    License: MIT
     Permission is hereby granted.
    """)


class TextTools(unittest.TestCase):
    def test_fold_breaks_as_coreutils_fold(self):
        cases = [
            "short line\n",
            "a line of exactly ten\n",
            "word " * 30 + "\n",
            "averyveryverylongwordwithoutanyblanksatallthatrunspastthewidth and then some\n",
            "two  spaces   between words that need to break somewhere near here\n",
            "tab\tseparated\twords\tthat\tgo\ton\tand\ton\tpast\tthe\twidth\n",
            "no newline at the end of this line that is long enough to fold",
            "first line\nsecond line that is a bit longer than the first one was\n\n",
        ]
        for width in (10, 20, 76, 78):
            for text in cases:
                with self.subTest(width=width, text=text):
                    expected = subprocess.run(["fold", "-s", "-w", str(width)], input=text,
                                              capture_output=True, text=True, check=True).stdout
                    self.assertEqual(notices.fold(text, width), expected)

    def test_indented_paragraph(self):
        text = notices.indented("holds the binding's classes and the native libraries a.so b.so c.dll d.dll,"
                                " whose contents are listed above and more words to fold here.")
        self.assertEqual(text,
                         "  holds the binding's classes and the native libraries a.so b.so c.dll d.dll,\n"
                         "  whose contents are listed above and more words to fold here.\n")

    def test_upstream_version(self):
        for version, upstream in [("1:2.1.5-2", "2.1.5"), ("4.6.0+dfsg-12", "4.6.0"),
                                  ("1:1.2.13.dfsg-1", "1.2.13"), ("2021.8.0-2", "2021.8.0"),
                                  ("1.6.39-2", "1.6.39"), ("12.2.0-14", "12.2.0"),
                                  ("10.0.0-3", "10.0.0"), ("3.4.0", "3.4.0"), ("", "")]:
            with self.subTest(version=version):
                self.assertEqual(notices.upstream_version(version), upstream)

    def test_copyright_excerpt(self):
        # "*" takes only the paragraph for all files; a prefix takes every
        # pattern under it, continuation lines too; an excluded prefix wins; the
        # stand-alone licences follow, in the order first named, each once,
        # whatever their case.
        paragraphs = COPYRIGHT.split("\n\n")
        everything, core, unlinked, tests = paragraphs[1:5]
        licences = {p.split("\n")[0]: p for p in paragraphs[5:]}
        bsd, apache, mit = (licences[f"License: {n}"] for n in ("bsd-3-clause", "Apache-2.0", "MIT"))
        cases = [
            (("*",), (), [everything, apache, bsd, mit]),
            (("modules/core/",), ("modules/core/tests/",), [core, bsd]),
            (("modules/core/",), (), [core, tests, bsd, mit]),
            (("*", "modules/core/"), (), [everything, core, tests, apache, bsd, mit]),
            (("modules/imgproc/",), (), []),
        ]
        for include, exclude, kept in cases:
            with self.subTest(include=include, exclude=exclude):
                self.assertEqual(notices.dep5_excerpt(COPYRIGHT, include, exclude),
                                 "".join(p.rstrip("\n") + "\n\n" for p in kept))
        self.assertNotIn(unlinked, notices.dep5_excerpt(COPYRIGHT, ("*", "3rdparty/x"), ()))

    def test_linked_inputs_of_a_map(self):
        with tempfile.TemporaryDirectory() as work:
            real = os.path.join(work, "real")
            write(os.path.join(real, "lib", "libz.a"), "")
            os.symlink(real, os.path.join(work, "link"))
            text = linker_map([(f"{work}/link/lib/libz.a", "deflate.o"), (f"{real}/lib/libz.a", "inflate.o"),
                               ("libown.a", "own.o")],
                              [f"{work}/link/lib/crti.o", "CMakeFiles/own.o"])
            self.assertEqual(notices.linked_inputs(text), [f"{real}/lib/crti.o", f"{real}/lib/libz.a"])


class Platforms(unittest.TestCase):
    def test_binary_platform_from_its_header(self):
        cases = [
            (elf_header(62), "Linux x86-64"),
            (pe_header(0x8664), "Windows x86-64"),
            (elf_header(183), "Linux arm64"),  # EM_AARCH64
            (elf_header(40), "Linux armhf"),  # EM_ARM
            (elf_header(243), "Linux riscv64"),  # EM_RISCV
            (elf_header(3), None),  # a 32-bit x86 ELF: a platform not shipped
            (pe_header(0x14C), None),  # a 32-bit PE
            (b"MZ", None),
            (b"#!/bin/sh\n", None),
        ]
        for data, name in cases:
            with self.subTest(name=name, data=data[:20]):
                platform = component_trace.platform_of(data)
                self.assertEqual(platform.name if platform else None, name)


class Build:
    """A small build on disk: a third-party cache entry (OpenCV and zlib built
    from source, with their source trees), a Debian root whose dpkg database
    owns a start-up object and libgcc, the project's own folder, and two
    binaries with their linker maps."""

    def __init__(self, work):
        self.work = work
        self.own = f"{work}/project"
        cache = f"{work}/cache/key1"
        self.prefix = f"{cache}/prefix"
        write(f"{self.prefix}/quenlar-natives-key.txt",
              "opencv=4.6.0+dfsg-12\nzlib=1:1.2.13.dfsg-1\nlibeigen3-dev=3.4.0-4\n")
        write(f"{self.prefix}/opencv-build-information.txt", "  Eigen: NO\n")
        for archive in ("libopencv_core.a", "libopencv_imgproc.a", "libz.a"):
            write(f"{self.prefix}/lib/{archive}", "")
        opencv = f"{cache}/src/opencv_4.6.0+dfsg-12/tree"
        for name in ("COPYRIGHT", "LICENSE", "modules/core/3rdparty/SoftFloat/COPYING.txt"):
            write(f"{opencv}/{name}", f"the text of {name}\n")
        write(f"{opencv}/debian/copyright", COPYRIGHT)
        write(f"{cache}/src/zlib_1_1.2.13.dfsg-1/tree/LICENSE", "zlib licence\n")

        self.root = f"{work}/roots/entry/root"
        write(f"{work}/roots/entry/debian-root-key.txt", "debian 11\n")
        write(f"{self.root}/etc/os-release", 'NAME="Debian GNU/Linux"\nVERSION_ID="11"\n')
        packages = {"libc6-dev": ("glibc", "2.31-13+deb11u5", "/usr/lib/x86_64-linux-gnu/crti.o"),
                    "libgcc-10-dev": ("gcc-10", "10.2.1-6", "/usr/lib/gcc/x86_64-linux-gnu/10/libgcc.a")}
        status = []
        for package, (source, version, path) in packages.items():
            status.append(f"Package: {package}\nStatus: install ok installed\nMaintainer: m <m@example.org>\n"
                          f"Architecture: amd64\nSource: {source}\nVersion: {version}\nDescription: d\n")
            write(f"{self.root}/var/lib/dpkg/info/{package}.list", path + "\n")
            write(f"{self.root}{path}", "")
        write(f"{self.root}/var/lib/dpkg/status", "\n".join(status))
        write(f"{self.root}/usr/share/doc/libc6-dev/copyright",
              "Preamble\n* Most of the GNU C library is under the LGPL.\n  More of it.\n"
              "* The utilities are under the GPL.\nEnd\n")
        write(f"{self.root}/usr/share/doc/libgcc-10-dev/copyright",
              "Before\nThe following runtime libraries are licensed under the GPL with the\n"
              "exception below.\nmeeting the requirements of the license of GCC.\nAfter\n")
        write(f"{self.root}/usr/share/common-licenses/GPL-3", "GPL 3 text\n")

        self.crti = f"{self.root}/usr/lib/x86_64-linux-gnu/crti.o"
        self.libgcc = f"{self.root}/usr/lib/gcc/x86_64-linux-gnu/10/libgcc.a"
        write(f"{self.own}/build/libQuenlar.so", elf_header(62), "wb")
        shutil.copy("/bin/true", f"{self.own}/build/libBrinvale.so")  # it needs libc.so.6
        write(f"{self.own}/build/libown.a", "")
        self.maps = {
            "libQuenlar.so": linker_map(
                [(f"{self.prefix}/lib/libopencv_imgproc.a", "imgwarp.o"),
                 (f"{self.prefix}/lib/libopencv_core.a", "matrix.o"),
                 (f"{self.prefix}/lib/libz.a", "inflate.o"),
                 (self.libgcc, "_divdi3.o"),
                 (f"{self.own}/build/libown.a", "own.o")],
                [self.crti]),
            "libBrinvale.so": linker_map([], [self.crti]),
        }
        self.list = f"{self.own}/build/binaries.txt"
        self.write_list()

    def write_list(self, names=("libQuenlar.so", "libBrinvale.so")):
        lines = []
        for name in names:
            map_path = f"{self.own}/build/{name}.map"
            if name in self.maps:
                write(map_path, self.maps[name])
            lines.append(f"linux-x86-64/{name}\t{map_path}\t{self.own}/build/{name}\n")
        write(self.list, "".join(lines))

    def generate(self):
        """(exit status, standard error, notices or None, trace or None)."""
        out, trace = f"{self.work}/NOTICES", f"{self.work}/trace.tsv"
        for path in (out, trace):
            if os.path.exists(path):
                os.remove(path)
        done = subprocess.run([sys.executable, GENERATOR, "--out", out, "--trace", trace, "--version", "9.8.7",
                               "--jna-version", "5.13.0", "--jar-natives",
                               "linux-x86-64/libQuenlar.so linux-x86-64/libBrinvale.so",
                               "--own", self.own, "--binaries", self.list],
                              capture_output=True, text=True, check=False)

        def text(path):
            if not os.path.exists(path):
                return None
            with open(path) as source:
                return source.read()
        return done.returncode, done.stderr, text(out), text(trace)


class Generation(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.build = Build(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def test_notices_and_trace_of_a_small_build(self):
        status, errors, text, trace = self.build.generate()
        self.assertEqual((status, errors), (0, ""))
        self.assertTrue(text.startswith("Third-party notices for Quenlar 9.8.7\n"
                                        "=====================================\n\n"))
        # Each binary's block: components in the order the sorted map paths
        # meet them, the project's own archive and objects left out.
        self.assertIn(
            "linux-x86-64/libQuenlar.so (Linux x86-64)\n"
            "  linked in:\n"
            "    OpenCV 4.6.0 (Apache-2.0 AND BSD-3-Clause): libopencv_core.a libopencv_imgproc.a\n"
            "    zlib 1.2.13 (Zlib): libz.a\n"
            "    GCC runtime libraries of the self-contained Linux natives (libgcc, libstdc++) 10.2.1"
            " (GPL-3.0-or-later WITH GCC-exception-3.1): libgcc.a\n"
            "    GNU C Library start-up files of the self-contained Linux natives 2.31"
            " (LGPL-2.1-or-later): crti.o\n"
            "  loaded from the system: nothing\n\n"
            "linux-x86-64/libBrinvale.so (Linux x86-64)\n"
            "  linked in:\n"
            "    GNU C Library start-up files of the self-contained Linux natives 2.31"
            " (LGPL-2.1-or-later): crti.o\n"
            "  loaded from the system, not shipped:\n"
            "    libc.so.6 (Debian package libc6)\n\n"
            "quenlar-jna-9.8.7.jar\n", text)
        self.assertNotIn("quenlar-9.8.7-windows-x86_64.zip", text)
        self.assertNotIn("own.o", text)
        # Each component once, with where it came from and its licence texts.
        glibc = text[text.index("=== GNU C Library"):]
        self.assertEqual(glibc.split("--- ")[0],
                         "=== GNU C Library start-up files of the self-contained Linux natives 2.31\n\n"
                         "SPDX-License-Identifier: LGPL-2.1-or-later\n"
                         "Linked into: linux-x86-64/libQuenlar.so linux-x86-64/libBrinvale.so\n"
                         "From the Debian 11 package libc6-dev 2.31-13+deb11u5"
                         " (source package glibc 2.31-13+deb11u5).\n\n")
        self.assertIn("* Most of the GNU C library is under the LGPL.\n  More of it.\n"
                      "The start-up files linked into programs and libraries", glibc)
        self.assertNotIn("utilities", glibc)
        self.assertIn("--- /usr/share/doc/libgcc-10-dev/copyright: the runtime libraries and the GCC Runtime"
                      " Library Exception\n\nThe following runtime libraries are licensed under the GPL with"
                      " the\nexception below.\nmeeting the requirements of the license of GCC.\n\n"
                      "--- GNU General Public License version 3\n\nGPL 3 text\n", text)
        self.assertIn("Built statically from the Debian source package opencv 4.6.0+dfsg-12, with Debian's"
                      " patches (`apt-get source opencv=4.6.0+dfsg-12`).\n\n--- COPYRIGHT\n\n"
                      "the text of COPYRIGHT\n\n", text)
        self.assertIn("--- debian/copyright, the parts covering the modules built\n\nFiles: *\n", text)
        self.assertEqual([line for line in text.split("\n") if line.startswith("=== ")],
                         ["=== OpenCV 4.6.0", "=== zlib 1.2.13",
                          "=== GCC runtime libraries of the self-contained Linux natives (libgcc, libstdc++) 10.2.1",
                          "=== GNU C Library start-up files of the self-contained Linux natives 2.31"])
        self.assertNotIn("Eigen", text)

        path = f"{self.scratch.name}/trace.tsv"
        components, binaries = component_trace.read_trace(path)
        self.assertEqual(list(components), ["opencv", "zlib", "gcc-runtime-natives", "glibc-natives"])
        self.assertEqual(components["zlib"].purl, "pkg:deb/debian/zlib@1:1.2.13.dfsg-1?arch=source")
        self.assertEqual(components["opencv"].purl, "pkg:deb/debian/opencv@4.6.0%2Bdfsg-12?arch=source")
        self.assertEqual(components["glibc-natives"].purl,
                         "pkg:deb/debian/glibc@2.31-13%2Bdeb11u5?arch=source")
        self.assertEqual([(b.name, b.platform, b.components) for b in binaries],
                         [("linux-x86-64/libQuenlar.so", "Linux x86-64",
                           ["opencv", "zlib", "gcc-runtime-natives", "glibc-natives"]),
                          ("linux-x86-64/libBrinvale.so", "Linux x86-64", ["glibc-natives"])])
        self.assertEqual(binaries[1].built, os.path.realpath(f"{self.build.own}/build/libBrinvale.so"))
        self.assertEqual(trace, component_trace.format_trace(components.values(), binaries))

    @unittest.skipUnless(os.path.isfile("/usr/share/doc/libeigen3-dev/copyright"), "libeigen3-dev is not installed")
    def test_eigen_listed_with_an_opencv_built_with_it(self):
        write(f"{self.build.prefix}/opencv-build-information.txt", "    Eigen:    YES (ver 3.4.0)\n")
        status, errors, text, trace = self.build.generate()
        self.assertEqual((status, errors), (0, ""))
        self.assertIn("    OpenCV 4.6.0 (Apache-2.0 AND BSD-3-Clause): libopencv_core.a libopencv_imgproc.a\n"
                      "    Eigen 3.4.0 (MPL-2.0): (compiled into OpenCV's core)\n"
                      "    zlib 1.2.13 (Zlib): libz.a\n", text)
        self.assertIn("=== Eigen 3.4.0\n\nSPDX-License-Identifier: MPL-2.0\nLinked into: linux-x86-64/libQuenlar.so\n"
                      "Header-only; compiled into OpenCV's core module from the Debian package libeigen3-dev"
                      " 3.4.0-4 (source: `apt-get source eigen3`).\n\n", text)
        self.assertIn("component\teigen\tEigen\t3.4.0\tMPL-2.0\tpkg:deb/debian/eigen3@3.4.0-4?arch=source\n",
                      trace)
        self.assertIn("binary\tlinux-x86-64/libQuenlar.so\tLinux x86-64\t", trace)
        self.assertIn("\topencv eigen zlib gcc-runtime-natives glibc-natives\n", trace)

    def test_what_stops_the_generation(self):
        # Each fault stops it with one line that names the file, and writes
        # neither the notices nor the trace. A fault changes the build and
        # returns the line.
        def unknown_archive(build):
            write(f"{build.prefix}/lib/libfoo.a", "")
            build.maps["libQuenlar.so"] = linker_map([(f"{build.prefix}/lib/libfoo.a", "foo.o")], [])
            build.write_list()
            prefix = os.path.realpath(build.prefix)
            return f"no component known for {prefix}/lib/libfoo.a, built into the cache {prefix}"

        def unowned_root_file(build):
            write(f"{build.root}/usr/lib/x86_64-linux-gnu/crt1.o", "")
            build.maps["libBrinvale.so"] = linker_map([], [f"{build.root}/usr/lib/x86_64-linux-gnu/crt1.o"])
            build.write_list()
            root = os.path.realpath(build.root)
            return (f"no component known for {root}/usr/lib/x86_64-linux-gnu/crt1.o"
                    f" (package 'none' of the root {root})")

        def missing_map(build):
            build.write_list(("libQuenlar.so", "libMissing.so"))
            return f"no linker map for linux-x86-64/libMissing.so ({build.own}/build/libMissing.so.map)"

        def missing_source_tree(build):
            shutil.rmtree(f"{build.prefix}/../src/zlib_1_1.2.13.dfsg-1")
            return "the source tree of zlib is not in the cache"

        def no_binary(build):
            write(f"{build.own}/build/libBrinvale.so", b"not a binary", "wb")
            return "linux-x86-64/libBrinvale.so is a binary of no known platform"

        for fault in (unknown_archive, unowned_root_file, missing_map, missing_source_tree, no_binary):
            with self.subTest(fault=fault.__name__):
                self.tearDown()
                self.setUp()
                message = fault(self.build)
                status, errors, text, trace = self.build.generate()
                self.assertEqual(status, 1)
                self.assertTrue(errors.startswith("third_party_notices.py: " + message), errors)
                self.assertEqual(errors.count("\n"), 1, errors)
                self.assertEqual((text, trace), (None, None))


class Trace(unittest.TestCase):
    def test_trace_the_bill_of_materials_cannot_read(self):
        cases = [
            ("component\tz\tzlib\t1\tZlib\n", "a line that is no component and no binary"),
            ("binary\ta.so\tLinux x86-64\t/a.so\tzlib\n", "a.so names components the trace lacks: ['zlib']"),
            ("component\tz\tzlib\t1\tZlib\tpurl\nbinary\ta.so\tLinux x86-64\t/a.so\n",
             "a line that is no component and no binary"),
        ]
        with tempfile.TemporaryDirectory() as work:
            for text, message in cases:
                with self.subTest(text=text):
                    write(f"{work}/trace.tsv", text)
                    with self.assertRaisesRegex(component_trace.TraceError, re.escape(message)):
                        component_trace.read_trace(f"{work}/trace.tsv")


if __name__ == "__main__":
    unittest.main()
