#!/usr/bin/env python3
"""Shards of one batch on this machine: N = 1, 2, 4 and 8 shards of one set of
5-megapixel photographs (2448 x 2048, drawn with quenlar-inspect sample) run at
once into one folder, each with --jobs = cores / N, then merged in place, as
the recipes of docs/batch.md do on N machines. Prints the photographs per
second of each N (from the first shard's start to the last one's end, medians
of interleaved rounds), merge's time, and whether every N merged to the same
summary and files.

usage: shard_throughput.py QUENLAR_INSPECT [--photos P] [--rounds R]
"""

import argparse
import concurrent.futures
import filecmp
import os
import shutil
import statistics
import subprocess
import tempfile
import time

SHARD_COUNTS = (1, 2, 4, 8)


def draw(inspect, folder, count):
    """`count` photographs whose discs grow a little from one to the next, every
    one accepted at the first search."""
    os.makedirs(folder)
    paths = [os.path.join(folder, f"photo{i:03}.png") for i in range(count)]

    def one(i):
        subprocess.run([inspect, "sample", paths[i], "--width", "2448", "--height", "2048",
                        "--radius", str(575 + 5 * (i % 11)), "--seed", str(1000 + i)],
                       check=True, capture_output=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        list(pool.map(one, range(count)))
    return paths


def run_shards(inspect, photo_list, out, shards, jobs):
    """Seconds from the first shard's start to the last one's end, and merge's
    seconds."""
    began = time.monotonic()
    running = [subprocess.Popen([inspect, "batch", "--list", photo_list, "--out", out, "--shard", f"{k}/{shards}",
                                 "--jobs", str(jobs)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for k in range(shards)]
    for process in running:
        if process.wait() > 1:
            raise RuntimeError(f"a shard of {shards} exited with status {process.returncode}")
    shards_done = time.monotonic()
    merged = subprocess.run([inspect, "merge", out, out], capture_output=True, text=True)
    if merged.returncode > 1:
        raise RuntimeError(f"merge: {merged.stderr.strip()}")
    return shards_done - began, time.monotonic() - shards_done


def batch_files(folder):
    """Every file below `folder` but the shards' own, by relative path."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if not name.startswith(("summary-", "report-")):
                found[os.path.relpath(os.path.join(root, name), folder)] = os.path.join(root, name)
    return found


def same_batch(a, b):
    files_a, files_b = batch_files(a), batch_files(b)
    return files_a.keys() == files_b.keys() and all(
        filecmp.cmp(files_a[name], files_b[name], shallow=False) for name in files_a)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inspect")
    parser.add_argument("--photos", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix="quenlar-bench-scale-")
    try:
        photos = draw(options.inspect, os.path.join(work, "photos"), options.photos)
        photo_list = os.path.join(work, "photos.txt")
        with open(photo_list, "w") as f:
            f.write("".join(p + "\n" for p in photos))
        rates = {n: [] for n in SHARD_COUNTS}
        merges = {n: [] for n in SHARD_COUNTS}
        identical = True
        for round_ in range(options.rounds):
            for shards in SHARD_COUNTS:
                out = os.path.join(work, f"out-{shards}")
                seconds, merge = run_shards(options.inspect, photo_list, out, shards, max(1, cores // shards))
                rates[shards].append(len(photos) / seconds)
                merges[shards].append(merge)
                if shards != SHARD_COUNTS[0]:
                    identical = identical and same_batch(os.path.join(work, f"out-{SHARD_COUNTS[0]}"), out)
                    shutil.rmtree(out)
            shutil.rmtree(os.path.join(work, f"out-{SHARD_COUNTS[0]}"))
        print(f"\n## Shards on one machine ({len(photos)} photographs of 2448 x 2048, {cores} cores, "
              f"medians of {options.rounds} interleaved rounds)\n")
        print("| shards N | --jobs each | photos/s [min-max] | merge in place, s |")
        print("|---:|---:|---|---:|")
        for shards in SHARD_COUNTS:
            r = rates[shards]
            print(f"| {shards} | {max(1, cores // shards)} | {statistics.median(r):.2f} [{min(r):.2f}-{max(r):.2f}] "
                  f"| {statistics.median(merges[shards]):.3f} |")
        print(f"\nEvery N merged to the same summary, manifest, outputs and report: {'yes' if identical else 'NO'}")
        return 0 if identical else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
