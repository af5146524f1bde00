#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The protections of every binary the release ships (each ELF and PE file in
the jar, the Windows zip and the Debian package), as the binary shows them:

  ELF  full RELRO (a GNU_RELRO segment and BIND_NOW), a stack that is not
       executable, PIE for programs, run paths only relative to $ORIGIN, and,
       where the binary has code enough to carry them, the stack protector's
       and fortified C library calls among its imports (in the jar's Linux
       natives, weak ones, which a C library without them leaves to the
       natives' own fallbacks);
  PE   DllCharacteristics with DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT, a
       relocation section, and (code enough again) libssp's stack protector
       linked in rather than imported from libssp-0.dll;

and what the binary cannot show, from the compile commands its build
recorded: stack-clash protection, cf-protection on x86-64, branch protection
on arm64 (32-bit ARM, ARMv7-A, has neither: no flag stands for them there;
nor has GCC 10 for riscv64, whose stack-clash protection probes dynamic
allocations only: the ok lines of both say so),
the stack protector and fortification in every compilation of the
project's code (compile_commands.json of the build each binary came from)
and of the third-party code linked into it (the compile-commands/PIECE.txt
that scripts/lib/opencv-build.sh and scripts/build-libdeflate.sh write), and
libstdc++'s assertions in the project's C++ code.

usage: hardening_test.py DIST VERSION LINUX_BUILD WINDOWS_BUILD JAR_DIR=NATIVES_BUILD...
  JAR_DIR=NATIVES_BUILD: the build folder of the jar's natives in JAR_DIR
  (linux-x86-64=build-natives); every Linux folder of the jar needs one.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import zipfile

failures = []


def fail(message):
    print(f"FAILED: {message}")
    failures.append(message)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# ---- what each target's compilations carry ----------------------------------------
# Flags every compilation of the target has; a pattern of alternatives where the
# level may differ (fortification at 2 or 3).
COMMON = [r"-fstack-protector-strong"]
FORTIFY = r"-D_FORTIFY_SOURCE=[23]"
ELF = COMMON + [FORTIFY, r"-fstack-clash-protection"]
REQUIRED = {
    "elf-x86_64": ELF + [r"-fcf-protection=full"],
    "elf-aarch64": ELF + [r"-mbranch-protection=standard"],
    "elf-arm": ELF,
    "elf-riscv64": ELF,
    "pe-x86_64": COMMON,
}
# What a target's processor has no flag for, said beside what it has.
NOT_THERE = {
    "elf-arm": "no cf-protection or branch protection: ARMv7-A has neither (CET is x86's, PAC and BTI ARMv8's)",
    "elf-riscv64": "no control-flow protection (GCC 10 has no RISC-V shadow stack or landing pads), and "
                   "stack-clash probes for alloca and variable-length arrays only, none in the prologue "
                   "of a large fixed frame (GCC 10 on RISC-V)",
}
# In the project's own C++ code only.
PROJECT_CXX = [r"-D_GLIBCXX_ASSERTIONS"]
THIRD_PARTY = {
    "elf-x86_64": ["opencv", "onetbb", "libpng", "libjpeg-turbo", "zlib", "libdeflate"],
    "elf-aarch64": ["opencv", "onetbb", "libpng", "libjpeg-turbo", "zlib", "libdeflate"],
    "elf-arm": ["opencv", "onetbb", "libpng", "libjpeg-turbo", "zlib", "libdeflate"],
    "elf-riscv64": ["opencv", "onetbb", "libpng", "libjpeg-turbo", "zlib", "libdeflate"],
    "pe-x86_64": ["opencv", "libpng", "libjpeg-turbo", "zlib", "libdeflate"],
}
# What only glibc defines, which the jar's natives import weakly.
GLIBC_ONLY = r"__\w+_chk|__strftime_l|__pthread_key_create|__getauxval|(get|make|swap)context"
# Below this much code a binary may hold no function that the stack protector
# or fortification would touch (the record probe: a few hundred bytes).
CODE_ENOUGH = 16 * 1024


# Project sources compiled without fortification, and why: the natives'
# fallbacks for a C library without glibc's checked calls are those checks,
# made of the plain calls they guard.
UNFORTIFIED = {"inspection/libc_fallbacks.c": "the checked calls' own fallbacks"}


def missing_flags(arguments, patterns):
    missing = [p for p in patterns if not any(re.fullmatch(p, a) for a in arguments)]
    # A later -U_FORTIFY_SOURCE undoes the -D before it.
    settings = [a for a in arguments if a.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE"))]
    if FORTIFY in patterns and FORTIFY not in missing and not re.fullmatch(FORTIFY, settings[-1]):
        missing.append(FORTIFY)
    return missing


def check_compilations(what, commands, target, project):
    """commands: (source, arguments) of every compilation of one build or piece."""
    if not commands:
        fail(f"{what}: no compilations recorded")
        return
    wrong = {}
    exempt = []
    for source, arguments in commands:
        patterns = list(REQUIRED[target])
        if project and re.search(r"\.(cpp|cc|cxx)$", source):
            patterns += PROJECT_CXX
        unfortified = [name for name in UNFORTIFIED if project and source.endswith("/" + name)]
        for flag in missing_flags(arguments, patterns):
            if flag == FORTIFY and unfortified:
                exempt.append(f"{unfortified[0]} without fortification: {UNFORTIFIED[unfortified[0]]}")
                continue
            wrong.setdefault(flag, []).append(source)
    for flag, sources in sorted(wrong.items()):
        fail(f"{what}: {len(sources)} of {len(commands)} compilations lack {flag} "
             f"(first: {sources[0]})")
    if not wrong:
        print(f"ok: {what}: {len(commands)} compilations with {' '.join(REQUIRED[target])}"
              + (" (C++: -D_GLIBCXX_ASSERTIONS)" if project else "")
              + "".join(f"; {line}" for line in exempt)
              + (f"; {NOT_THERE[target]}" if target in NOT_THERE else ""))


def project_commands(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(path):
        fail(f"{build} has no compile_commands.json")
        return []
    with open(path) as f:
        entries = json.load(f)
    return [(e["file"], e["arguments"] if "arguments" in e else shlex.split(e["command"]))
            for e in entries if re.search(r"\.(c|cc|cpp|cxx)$", e["file"])]


def recorded_commands(path):
    """A piece's compile-commands/PIECE.txt: folder, tab, command per line.
    Configure's probes (conftest.c, zlib's ztest*.c) compile no shipped code."""
    commands = []
    with open(path) as f:
        for line in f:
            _, _, command = line.rstrip("\n").partition("\t")
            arguments = command.split()  # the launcher joins the arguments with spaces
            sources = [a for a in arguments if re.search(r"\.(c|cc|cpp|cxx)$", a)]
            if not sources or re.search(r"(^|/)(conftest|ztest)[^/]*$", sources[-1]):
                continue
            commands.append((sources[-1], arguments))
    return commands


def check_third_party(what, folders, target):
    """folders: where the pieces' compile-commands/PIECE.txt may be."""
    for piece in THIRD_PARTY[target]:
        found = [path for path in (os.path.join(f, f"{piece}.txt") for f in folders) if os.path.isfile(path)]
        if not found:
            fail(f"{what}: no compile commands recorded for {piece} (in {', '.join(folders)})")
            continue
        check_compilations(f"{what}: {piece}", recorded_commands(found[0]), target, project=False)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return ""


# ---- what each binary shows --------------------------------------------------------
def check_elf(name, path):
    header = run("readelf", "-hW", path)
    segments = run("readelf", "-lW", path)
    dynamic = run("readelf", "-dW", path)
    symbols = run("readelf", "--dyn-syms", "-W", path)
    sections = run("readelf", "-SW", path)
    program = "INTERP" in segments
    if "GNU_RELRO" not in segments:
        fail(f"{name}: no GNU_RELRO segment")
    flags = " ".join(re.findall(r"\((?:FLAGS|FLAGS_1)\)\s+Flags:\s*(.*)", dynamic))
    if not ("BIND_NOW" in flags.split() or "NOW" in flags.split()):
        fail(f"{name}: not bound at load (no BIND_NOW; flags: {flags or 'none'})")
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments)
    if not stack:
        fail(f"{name}: no GNU_STACK segment (the loader then makes the stack executable)")
    elif "E" in stack.group(1):
        fail(f"{name}: executable stack ({stack.group(1)})")
    if program and not ("Type:" in header and "DYN" in header.split("Type:")[1].split("\n")[0]
                        and "PIE" in flags.split()):
        fail(f"{name}: a program that is not PIE")
    for kind, value in re.findall(r"\((RUNPATH|RPATH)\)\s+Library \w+: \[(.*)\]", dynamic):
        outside = [entry for entry in value.split(":") if not entry.startswith("$ORIGIN")]
        if outside:
            fail(f"{name}: {kind} [{value}] (only $ORIGIN-relative run paths)")
    undefined = [fields for fields in (line.split() for line in symbols.splitlines())
                 if len(fields) >= 8 and fields[6] == "UND"]
    imports = {fields[7].split("@")[0] for fields in undefined}
    weak = {fields[7].split("@")[0] for fields in undefined if fields[4] == "WEAK"}
    code = sum(int(size, 16) for size in
               re.findall(r"\]\s+\.text\s+PROGBITS\s+\S+\s+\S+\s+(\S+)", sections))
    protections = []
    if code >= CODE_ENOUGH:
        if "__stack_chk_fail" not in imports:
            fail(f"{name}: {code} bytes of code and no stack protector (__stack_chk_fail)")
        else:
            protections.append("stack protector")
    else:
        protections.append(f"{code} bytes of code, too little for the stack protector")
    # Fortification turns every call of the printf family into its checked
    # form (the format's %n is checked even where no size is known); other
    # calls only where the destination's size is known. Code that calls the
    # family and has no checked call of it was built without it. (A plain call
    # may remain from the static C++ runtime, built by Debian.)
    family = {f for f in imports if re.fullmatch(r"v?(f|s|sn|d)?printf", f)}
    checked = sorted(f for f in imports if re.fullmatch(r"__\w+_chk", f))
    if family and not any(re.fullmatch(r"__v?(f|s|sn|d)?printf_chk", f) for f in checked):
        fail(f"{name}: calls {', '.join(sorted(family))} and none of them checked (__*printf_chk)")
    elif checked:
        protections.append("fortified: " + ", ".join(checked[:5]) + (", ..." if len(checked) > 5 else ""))
    else:
        protections.append("no call that fortification would check")
    # The jar's Linux natives also load where the C library has no checked
    # calls (musl): there each is a weak import, glibc's where glibc is, the
    # natives' own fallback elsewhere. A strong one would stop musl's loader.
    if re.search(r"\.jar:linux-", name):
        strong = sorted(f for f in imports - weak if re.fullmatch(GLIBC_ONLY, f))
        if strong:
            fail(f"{name}: imports glibc-only {', '.join(strong)} without a fallback (not weak)")
        elif checked:
            protections[-1] += " (weak: glibc's where glibc is, the natives' own checks elsewhere)"
    if not failures_for(name):
        print(f"ok: {name}: RELRO, BIND_NOW, NX stack" + (", PIE" if program else "")
              + ", no run path outside $ORIGIN; " + "; ".join(protections))


def check_pe(name, path):
    headers = run("x86_64-w64-mingw32-objdump", "-p", path)
    sections = run("x86_64-w64-mingw32-objdump", "-h", path)
    characteristics = headers.split("DllCharacteristics", 1)[1].split("SizeOfStackReserve", 1)[0]
    for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
        if flag not in characteristics:
            fail(f"{name}: DllCharacteristics lack {flag}")
    if not re.search(r"^\s*\d+\s+\.reloc\s", sections, re.M):
        fail(f"{name}: no relocation section (.reloc): the loader cannot move it")
    dlls = [d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)]
    if any(d.startswith("libssp") for d in dlls):
        fail(f"{name}: imports {[d for d in dlls if d.startswith('libssp')]} (libssp must be linked in)")
    code = sum(int(size, 16) for size in re.findall(r"^\s*\d+\s+\.text\s+(\S+)", sections, re.M))
    with open(path, "rb") as f:
        data = f.read()
    if code >= CODE_ENOUGH:
        if b"stack smashing detected" not in data:
            fail(f"{name}: {code} bytes of code and no stack protector (libssp's __stack_chk_fail)")
    if not failures_for(name):
        print(f"ok: {name}: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, .reloc"
              + (", stack protector linked in" if code >= CODE_ENOUGH else f"; {code} bytes of code"))


def failures_for(name):
    return [f for f in failures if f.startswith(name + ":")]


def kind_of(path):
    with open(path, "rb") as f:
        start = f.read(0x40)
    if start.startswith(b"\x7fELF"):
        return "elf"
    if start.startswith(b"MZ") and len(start) == 0x40:
        with open(path, "rb") as f:
            f.seek(int.from_bytes(start[0x3C:0x40], "little"))
            if f.read(4) == b"PE\0\0":
                return "pe"
    return None


def elf_target(path):
    machine = run("readelf", "-hW", path)
    if "X86-64" in machine:
        return "elf-x86_64"
    if "AArch64" in machine:
        return "elf-aarch64"
    if re.search(r"Machine:\s+ARM$", machine, re.M):
        return "elf-arm"
    if "RISC-V" in machine:
        return "elf-riscv64"
    return "elf-unknown"


def binaries_in(folder):
    for top, _, files in os.walk(folder):
        for file in sorted(files):
            path = os.path.join(top, file)
            if not os.path.islink(path) and kind_of(path):
                yield os.path.relpath(path, folder), path


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    dist, version, linux_build, windows_build = sys.argv[1:5]
    natives = dict(argument.split("=", 1) for argument in sys.argv[5:])
    work = tempfile.mkdtemp(prefix="quenlar-hardening-")
    artifacts = {
        "jar": f"quenlar-jna-{version}.jar",
        "zip": f"quenlar-{version}-windows-x86_64.zip",
        "deb": f"quenlar_{version}_amd64.deb",
    }
    # Which build each binary came from: (what, target, folder of the project's
    # compile commands, folder of the third-party ones or None).
    origins = {}
    windows_prefix = os.path.dirname(os.path.dirname(os.path.dirname(
        cache_value(windows_build, "OpenCV_DIR"))))
    # libdeflate is built into a cache entry of its own.
    windows_origin = ("the Windows build", "pe-x86_64", windows_build,
                      (os.path.join(windows_prefix, "compile-commands"),
                       os.path.join(cache_value(windows_build, "QUENLAR_LIBDEFLATE_PREFIX"), "compile-commands")))
    for kind, name in artifacts.items():
        path = os.path.join(dist, name)
        if not os.path.isfile(path):
            fail(f"{name} is not in {dist}")
            continue
        folder = os.path.join(work, kind)
        if kind == "deb":
            run("dpkg-deb", "-x", path, folder)
        else:
            with zipfile.ZipFile(path) as archive:
                archive.extractall(folder)
        for member, binary in binaries_in(folder):
            shown = f"{name}:{member}"
            if kind_of(binary) == "pe":
                check_pe(shown, binary)
                origins.setdefault(windows_origin, []).append(shown)
                continue
            check_elf(shown, binary)
            target = elf_target(binary)
            if kind == "jar":
                jar_dir = member.split("/", 1)[0]
                if jar_dir not in natives:
                    fail(f"{shown}: no natives' build named for {jar_dir} (JAR_DIR=NATIVES_BUILD)")
                    continue
                build = natives[jar_dir]
                origin = (f"the {jar_dir} natives' build", target, build,
                          (os.path.join(build, "third-party-compile-commands"),))
            else:
                # The Debian package's binaries link Debian's shared OpenCV.
                origin = ("the Linux build", target, linux_build, None)
            origins.setdefault(origin, []).append(shown)
    for (what, target, build, third_party), shipped in sorted(origins.items()):
        if target not in REQUIRED:
            fail(f"{what}: no protections known for {target} ({', '.join(shipped)})")
            continue
        check_compilations(f"{what} ({build})", project_commands(build), target, project=True)
        if third_party:
            check_third_party(f"{what}'s third-party code", third_party, target)
    if failures:
        print(f"{len(failures)} check(s) failed; files kept in {work}")
        sys.exit(1)
    subprocess.run(["rm", "-rf", work], check=True)
    print("every shipped binary carries its protections")


if __name__ == "__main__":
    main()
