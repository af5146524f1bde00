"""A day of photographs for the scale tests, drawn with quenlar-inspect sample,
and what the tests hold the folders of a batch against."""

import concurrent.futures
import csv
import filecmp
import os
import re
import subprocess

# Files that only a shard writes, and the summary of a batch still running.
SHARD_FILE = re.compile(r"^(summary-\d+-of-\d+\.(csv|manifest)|report-\d+-of-\d+\.html|.*\.partial)$")

# A photograph small enough to be quick, with a disc the inspection accepts.
DISC = ["--width", "1200", "--height", "1150", "--radius", "540", "--noise", "2"]


def run(command, **options):
    """The finished process, its output as text; never raises on a status."""
    return subprocess.run(command, capture_output=True, text=True, **options)


class Day:
    """`count` entries of a list, drawn into FOLDER/photos: discs (one blurred,
    two of one name in different folders, one whose name holds a space and a
    comma), every seventh a blank frame the inspection finds no disc in, one
    file that is no image and one path that is not there."""

    def __init__(self, inspect, folder, count):
        self.folder = folder
        self.names = []  # below folder, in list order
        drawings = []
        for i in range(1, count + 1):
            extra = []
            if i == count // 3:
                name, extra = "photos/not-an-image.png", None
            elif i == count // 2:
                name, extra = "photos/lost.png", None
            elif i == 5:
                name = "photos/disc 005, again.png"
            elif i == 9:
                name = "photos/b/disc-003.png"
            elif i == 11:
                name, extra = "photos/blurred-011.png", ["--blur", "3"]
            elif i % 7 == 0:
                name, extra = f"photos/blank-{i:03}.png", ["--radius", "1"]
            else:
                name = f"photos/disc-{i:03}.png"
            self.names.append(name)
            if extra is not None:
                drawings.append((name, DISC + extra + ["--seed", str(i)]))
        os.makedirs(os.path.join(folder, "photos", "b"))
        with open(os.path.join(folder, "photos", "not-an-image.png"), "w") as f:
            f.write("a photograph was to be here\n")

        def draw(entry):
            name, options = entry
            drawn = run([inspect, "sample", os.path.join(folder, name)] + options)
            if drawn.returncode != 0:
                raise RuntimeError(f"quenlar-inspect sample {name}: {drawn.stderr.strip()}")

        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
            list(pool.map(draw, drawings))

    def place(self, folder, prefix, list_name="photos.txt", names=None):
        """Hard links to the photographs in FOLDER/photos, and FOLDER/LIST_NAME
        naming them (or `names`, paths below the day's folder) under `prefix`, the
        folder as the shards see it."""
        for name in self.names:
            source = os.path.join(self.folder, name)
            target = os.path.join(folder, name)
            if os.path.exists(source) and not os.path.exists(target):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.link(source, target)
        with open(os.path.join(folder, list_name), "w", encoding="utf-8") as f:
            for name in names if names is not None else self.names:
                f.write(f"{prefix}/{name}\n")
        return os.path.join(folder, list_name)


def batch_files(folder):
    """Every file below `folder` that an unsharded batch writes, by its path
    relative to `folder`: all but the shards' own summaries, manifests and
    reports."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if not SHARD_FILE.match(name):
                path = os.path.join(root, name)
                files[os.path.relpath(path, folder)] = path
    return files


def folder_differences(expected, actual):
    """What tells the batch folder `actual` from `expected`: files missing, files
    extra, files whose bytes differ. Empty when they hold the same."""
    want, got = batch_files(expected), batch_files(actual)
    differences = [f"missing {name}" for name in sorted(want.keys() - got.keys())]
    differences += [f"extra {name}" for name in sorted(got.keys() - want.keys())]
    differences += [
        f"differs: {name}"
        for name in sorted(want.keys() & got.keys())
        if not filecmp.cmp(want[name], got[name], shallow=False)
    ]
    return differences


def summary_rows(path):
    """The whole rows of the summary at `path` (a row cut short by a kill is left
    out), each a list of its fields."""
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    whole = text[: text.rfind("\n") + 1]
    return list(csv.reader(whole.splitlines()))[1:]


def stamp(path):
    """When the file was written, and which file it is: one written again has
    another stamp."""
    status = os.stat(path)
    return (status.st_ino, status.st_mtime_ns)


def partial_rows(path):
    """The whole rows of a partial summary, which takes them as the photographs
    finish, each with its 1-based input position in a first column: the fields
    after it, by that position."""
    return {int(row[0]): row[1:] for row in summary_rows(path)}


class KeptRows:
    """The rows of a killed shard's partial summary, and the stamps of the files
    they list, taken right after the kill."""

    def __init__(self, folder, partial):
        self.folder = folder
        self.rows = partial_rows(partial)
        self.stamps = {}
        for row in self.rows.values():
            for name in filter(None, row[5].split(";")):
                self.stamps[name] = stamp(os.path.join(folder, name))

    def check(self, test, summary, log, shard, count):
        """The shard resumed after the kill kept these rows: the finished
        summary holds them in their places, their files were not written
        again, and its progress says so."""
        test.assertGreater(len(self.rows), 0, "the kill came before the shard's first row")
        finished = summary_rows(summary)
        test.assertLess(len(self.rows), len(finished), "the kill came after the shard's last row")
        for position, row in self.rows.items():
            test.assertEqual(finished[(position - 1 - shard) // count], row, f"the row of input position {position}")
        for name, before in self.stamps.items():
            test.assertEqual(stamp(os.path.join(self.folder, name)), before, f"{name} was written again")
        test.assertRegex(log, rf"\b{len(self.rows)} done before\b")
