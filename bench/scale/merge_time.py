#!/usr/bin/env python3
"""merge's time for a large batch: 100 000 rows in 64 shards, made up in one
folder (summaries, manifests and the empty files the rows list; the manifests'
settings lines taken from a real shard run), merged in place as the recipes of
docs/batch.md merge, and into another folder, which copies every output. Prints
the medians of a few rounds.

usage: merge_time.py QUENLAR_INSPECT [--rows R] [--shards N] [--rounds K]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def fingerprint(paths):
    """The manifest's fingerprint of the input paths: 64-bit FNV-1a over each
    path's bytes and a NUL after it."""
    value = 0xCBF29CE484222325
    for path in paths:
        for byte in path.encode() + b"\0":
            value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def settings_lines(inspect, work):
    """The settings lines of a manifest written by quenlar-inspect itself."""
    probe = os.path.join(work, "probe")
    subprocess.run([inspect, "batch", os.path.join(work, "absent.png"), "--out", probe, "--shard", "0/1"],
                   capture_output=True)
    lines = open(os.path.join(probe, "summary-0-of-1.manifest")).read().splitlines()
    shutil.rmtree(probe)
    return [line for line in lines[1:] if not line.startswith(("photos ", "inputs ", "shard "))], lines[0]


def make_shards(inspect, folder, rows, shards):
    os.makedirs(folder)
    settings, header = settings_lines(inspect, os.path.dirname(folder))
    width = len(str(rows))
    photos = [f"/data/day/photos/photo-{i:06}.png" for i in range(rows)]
    inputs = fingerprint(photos)
    for k in range(shards):
        lines = ["photo,findcircles_status,radius,score_status,score,written"]
        for i in range(k, rows, shards):
            stem = f"{i + 1:0{width}}-photo-{i:06}"
            if i % 20 == 7:  # a photograph without a disc
                written = [f"{stem}-frame.png"]
                lines.append(f"{photos[i]},-1,-1,-1,-1.0,{written[0]}")
            else:
                written = [f"{stem}-closeup.png", f"{stem}-score.png"]
                lines.append(f"{photos[i]},1,{590 + i % 31},1,{30 + (i % 97) / 10},{';'.join(written)}")
            for name in written:
                os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
        with open(os.path.join(folder, f"summary-{k}-of-{shards}.csv"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(folder, f"summary-{k}-of-{shards}.manifest"), "w") as f:
            f.write("\n".join([header, f"photos {rows}", f"inputs {inputs}"] + settings +
                              [f"shard {k}/{shards}"]) + "\n")


def timed_merge(inspect, out, shard_folder):
    began = time.monotonic()
    merged = subprocess.run([inspect, "merge", out, shard_folder], capture_output=True, text=True)
    seconds = time.monotonic() - began
    if merged.returncode > 1:
        raise RuntimeError(f"merge: {merged.stderr.strip()}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inspect")
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--shards", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quenlar-bench-merge-")
    try:
        shards = os.path.join(work, "shards")
        make_shards(options.inspect, shards, options.rows, options.shards)
        in_place, copied = [], []
        for _ in range(options.rounds):
            for name in ("summary.csv", "summary.manifest", "report.html"):
                if os.path.exists(os.path.join(shards, name)):
                    os.remove(os.path.join(shards, name))
            in_place.append(timed_merge(options.inspect, shards, shards))
            other = os.path.join(work, "merged")
            shutil.rmtree(other, ignore_errors=True)
            copied.append(timed_merge(options.inspect, other, shards))
        summary = os.path.getsize(os.path.join(shards, "summary.csv"))
        report = os.path.getsize(os.path.join(shards, "report.html"))
        print(f"\n## merge: {options.rows} rows in {options.shards} shards "
              f"(medians of {options.rounds} rounds; outputs empty files)\n")
        print("| merge | seconds [min-max] |")
        print("|---|---|")
        for label, times in (("in place (OUTDIR is the shards' folder)", in_place),
                             ("into another folder (copies every output)", copied)):
            print(f"| {label} | {statistics.median(times):.2f} [{min(times):.2f}-{max(times):.2f}] |")
        print(f"\nsummary.csv {summary} bytes, report.html {report} bytes")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
