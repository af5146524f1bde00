#!/usr/bin/python3
"""The batch's report.html in a real browser: headless Chromium opens the page of
a small batch straight from its folder (file://) and checks what an operator
sees: one row per photograph with the summary's values, failures first with
their failure-log lines and their reasons in words, every thumbnail loaded and
linked to its image (a failed photograph's explain picture to the picture at
full size, with its document linked below), each reason's remedy once above
the table, a table that reads at 1000 and 1400 pixels (no text overflows its
cell, no number or word split, the pager on one line), sorting by score, the outcome filter, the reasons counted at the top and the
reason filter, the warnings beside the reasons with their counts and filter
and successes with warnings kept apart from clean ones, pages of 100 rows, and photograph names full of markup and bytes
that are not UTF-8 shown as text, never as markup.

    report_browser_test.py QUENLAR_INSPECT

Fails, saying what to install, when Chromium, chromedriver or selenium is
missing: the test is part of the suite, not optional.
"""

import csv
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

PROGRAM = None  # set from the command line

# Names an attacker, or an unlucky camera, might give a photograph. The folder
# "q<" lets a path hold "</script>", which no single file name can.
HOSTILE_NAME = b"x<img src=x onerror=window.injected=1>&\"q' #%41?\xff.png"
HOSTILE_SHOWN = "x<img src=x onerror=window.injected=1>&\"q' #%41?\\xff.png"
# Unreadable, so that its name reaches the failure log and the page's list of it.
MISSING_HOSTILE = b"<img src=x onerror=window.injected=2>\xfe.png"
MISSING_HOSTILE_SHOWN = "<img src=x onerror=window.injected=2>\\xfe.png"
SCRIPT_PATH = b"q</script><b id=injected>\xc3\xa9t\xc3\xa9.png"
SCRIPT_SHOWN = "q</script><b id=injected>\u00e9t\u00e9.png"

ROWS = """
return [...document.querySelectorAll("#photographs tbody tr")].map((tr) => ({
  outcome: tr.className,
  index: Number(tr.querySelector(".index").dataset.value),
  photo: tr.querySelector(".photo").textContent,
  findcircles: Number(tr.querySelector(".findcircles").dataset.value),
  radius: Number(tr.querySelector(".radius").dataset.value),
  scoreStatus: Number(tr.querySelector(".score-status").dataset.value),
  score: Number(tr.querySelector(".score").dataset.value),
  reason: tr.querySelector(".reason .words").textContent,
  reasonCodes: tr.querySelector(".reason").dataset.value,
  codes: [...tr.querySelectorAll(".reason code")].map((c) => c.textContent),
  remedies: [...tr.querySelectorAll(".remedy")].map((d) => d.textContent),
  explainDocument: tr.querySelector("a.explain-document") ? tr.querySelector("a.explain-document").href : null,
  log: tr.querySelector(".log").textContent,
}));
"""

IMAGES = """
return [...document.images].map((img) => ({
  src: img.src, href: img.closest("a") ? img.closest("a").href : null, alt: img.alt,
  width: img.naturalWidth, complete: img.complete}));
"""

# What a reader of the table would stumble on: text that runs out of its cell,
# a number or word split over two lines (photograph names and log lines, paths,
# may break anywhere), and the pager's parts on more than one line.
LAYOUT = """
const problems = [];
const cells = document.querySelectorAll("#photographs th, #photographs td");
for (const cell of cells) {
  if (cell.scrollWidth > cell.clientWidth + 1) problems.push("overflows its cell: " + cell.textContent);
  if (cell.matches(".photo, .log")) continue;
  const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const match of node.data.matchAll(/\\S+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      if (lines.size > 1) problems.push("split over lines: " + match[0] + " in " + cell.tagName + "." + cell.className);
    }
  }
}
// One line: every part's middle within the height of the others.
const parts = [...document.querySelectorAll(".pager > *")].map((e) => e.getBoundingClientRect());
const pager = parts.filter((p) => parts.some((q) => (p.top + p.bottom) / 2 > q.bottom || (p.top + p.bottom) / 2 < q.top));
return {problems: problems, pagerLines: pager.length + 1,
        scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth};
"""

REASONS = """
return {
  top: document.getElementById("reasons").textContent,
  buttons: [...document.querySelectorAll("#reasons button")].map((b) => b.dataset.reason),
  options: [...document.getElementById("reason").options].map((o) => [o.value, o.textContent]),
};
"""


WARNINGS = """
return {
  top: document.getElementById("warnings").textContent,
  buttons: [...document.querySelectorAll("#warnings button")].map((b) => b.dataset.warning),
  options: [...document.getElementById("warning").options].map((o) => o.value),
  shown: Object.fromEntries([...document.querySelectorAll("#photographs tbody tr")].map((tr) => [
    tr.querySelector(".index").dataset.value,
    [...tr.querySelectorAll(".reason .warning")].map((d) => d.dataset.warning + " " + d.textContent)])),
};
"""


def inspect(*args, cwd):
    return subprocess.run([PROGRAM, *args], cwd=cwd, capture_output=True, timeout=240)


def sample(path, *options, cwd):
    drawn = inspect("sample", path, *options, cwd=cwd)
    assert drawn.returncode == 0, drawn.stderr


def summary_rows(folder):
    with open(os.path.join(folder, "summary.csv"), encoding="utf-8", errors="surrogateescape",
              newline="") as summary:
        return list(csv.DictReader(summary))


def file_of(url):
    """The bytes of the local path a file:// URL names."""
    parsed = urllib.parse.urlsplit(url)
    assert parsed.scheme == "file", url
    return urllib.parse.unquote_to_bytes(parsed.path)


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quenlar-report-")
        scratch = cls.scratch
        os.mkdir(os.path.join(scratch, "D:"))  # the failure log's folder
        os.mkdir(os.path.join(scratch.encode(), b"q<"))
        sample("disc.png", cwd=scratch)
        sample("blurred.png", "--radius", "580", "--blur", "3", "--seed", "5", cwd=scratch)
        sample("small.png", "--radius", "200", cwd=scratch)  # no disc of 530 to 670: frame saved
        sample(HOSTILE_NAME, "--radius", "620", "--seed", "3", cwd=scratch)
        sample(SCRIPT_PATH, "--radius", "560", "--seed", "4", cwd=scratch)
        # Photographs, failing ones among them; missing.png is unreadable, which
        # findcircles logs.
        cls.photos = [b"disc.png", b"missing.png", HOSTILE_NAME, b"small.png", SCRIPT_PATH, b"blurred.png",
                      MISSING_HOSTILE]
        cls.run_batch = inspect("batch", *cls.photos, "--out", "out", "--jobs", "2", cwd=scratch)
        cls.out = os.path.join(scratch, "out")
        # More rows than a page holds: 104 unreadable photographs and one disc.
        cls.paged_photos = [f"gone-{i:03d}.png" for i in range(104)] + ["disc.png"]
        cls.run_paged = inspect("batch", *cls.paged_photos, "--out", "paged", "--jobs", "2", cwd=scratch)
        cls.paged = os.path.join(scratch, "paged")
        cls.run_all_good = inspect("batch", "disc.png", "--out", "good", cwd=scratch)
        # Successes with warnings beside clean ones and a failure: a disc larger
        # than the radii looked for (off-edge) and a JPEG cut short (damaged).
        sample("large.png", "--radius", "760", "--width", "2200", "--height", "2000", cwd=scratch)
        sample("whole.jpg", cwd=scratch)
        whole = pathlib.Path(scratch, "whole.jpg").read_bytes()
        pathlib.Path(scratch, "cut.jpg").write_bytes(whole[: len(whole) * 55 // 100])
        cls.run_warned = inspect("batch", "disc.png", "large.png", "cut.jpg", "small.png", "--out", "warned",
                                 cwd=scratch)
        cls.warned = os.path.join(scratch, "warned")
        cls.all_good = os.path.join(scratch, "good")
        cls.browser = chromium.session()
        cls.driver = cls.browser.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def open(self, folder):
        self.driver.get(pathlib.Path(folder, "report.html").as_uri())
        return self.driver.execute_script(ROWS)

    def click_header(self, column):
        self.driver.execute_script(f"document.querySelector(\"th[data-column='{column}'] button\").click()")
        return self.driver.execute_script(ROWS)

    def choose_outcome(self, value):
        self.driver.execute_script(
            "const s = document.getElementById('outcome'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change'));", value)
        return self.driver.execute_script(ROWS)

    def choose_reason(self, value):
        self.driver.execute_script(
            "const s = document.getElementById('reason'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change'));", value)
        return self.driver.execute_script(ROWS)

    def test_batch_prints_where_the_report_is(self):
        self.assertEqual(self.run_batch.returncode, 1, self.run_batch.stderr)  # some photographs fail
        self.assertIn(b"out/report.html", self.run_batch.stdout + self.run_batch.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.out, "report.html")))

    def test_one_row_per_photograph_with_the_summary_values_failures_first(self):
        shown = self.open(self.out)
        summary = summary_rows(self.out)
        self.assertEqual(len(shown), len(self.photos))
        failed = [i + 1 for i, row in enumerate(summary)
                  if row["findcircles_status"] != "1" or row["score_status"] != "1"]
        self.assertEqual(failed, [2, 4, 7])  # the unreadable ones and small.png
        self.assertEqual([row["index"] for row in shown],
                         failed + [i for i in range(1, len(summary) + 1) if i not in failed])
        self.assertEqual([row["outcome"] for row in shown],
                         ["failed"] * len(failed) + ["succeeded"] * (len(summary) - len(failed)))
        shown_names = {"disc.png": "disc.png", "missing.png": "missing.png", "small.png": "small.png",
                       "blurred.png": "blurred.png",
                       os.fsdecode(HOSTILE_NAME): HOSTILE_SHOWN, os.fsdecode(SCRIPT_PATH): SCRIPT_SHOWN,
                       os.fsdecode(MISSING_HOSTILE): MISSING_HOSTILE_SHOWN}
        for row in shown:
            expected = summary[row["index"] - 1]
            with self.subTest(photo=expected["photo"]):
                self.assertEqual(row["photo"], shown_names[expected["photo"]])
                self.assertEqual(row["findcircles"], int(expected["findcircles_status"]))
                self.assertEqual(row["radius"], int(expected["radius"]))
                self.assertEqual(row["scoreStatus"], int(expected["score_status"]))
                self.assertEqual(row["score"], float(expected["score"]))  # to the last bit

    def test_failures_carry_the_failure_log_lines_of_this_batch(self):
        shown = {row["index"]: row for row in self.open(self.out)}
        with open(os.path.join(self.scratch, "D:", "1.log"), "rb") as log:
            lines = log.read().splitlines()
        # Workers append in the order they finish.
        first_batch = [b"out/2-missing-frame.png", b"out/7-" + MISSING_HOSTILE[:-4] + b"-frame.png"]
        paged_lines = [f"paged/{i + 1:03d}-gone-{i:03d}-frame.png" for i in range(104)]
        self.assertEqual(sorted(lines[:2]), first_batch)
        self.assertEqual(sorted(line.decode() for line in lines[2:]), paged_lines)
        first_shown = ["out/2-missing-frame.png", "out/7-" + MISSING_HOSTILE_SHOWN[:-4] + "-frame.png"]
        self.assertEqual([shown[2]["log"], shown[7]["log"]], first_shown)
        # A photograph without a disc is no error: no log line.
        self.assertEqual(shown[4]["log"], "")
        listed = "return document.querySelector('#failure-log pre').textContent"
        self.assertEqual(sorted(self.driver.execute_script(listed).splitlines()), first_shown)
        # The second batch's page lists its own lines, not the first batch's.
        paged = self.open(self.paged)
        self.assertEqual(sorted(self.driver.execute_script(listed).splitlines()), paged_lines)
        self.assertEqual(paged[0]["log"], paged_lines[0])

    def test_every_thumbnail_loads_and_links_to_its_image(self):
        self.open(self.out)
        images = self.driver.execute_script(IMAGES)
        written = [name for row in summary_rows(self.out) for name in row["written"].split(";") if name]
        # small.png, without a disc, shows its explain picture in place of its frame.
        explained = {"4-small-frame.png"}
        self.assertEqual(len(images), len(written))  # close-ups, score squares and the explain picture
        linked = set()
        for image in images:
            with self.subTest(src=image["src"]):
                self.assertTrue(image["complete"])
                self.assertGreater(image["width"], 0)
                self.assertLessEqual(image["width"], 160)
                self.assertTrue(os.path.isfile(file_of(image["src"])))
                target = file_of(image["href"])
                self.assertTrue(os.path.isfile(target), target)
                if image["alt"] == "explain picture":
                    self.assertEqual(os.path.basename(file_of(image["src"])), b"4-small-explain.jpg")
                    # The picture at the photograph's own size, 1600 x 1400.
                    self.assertEqual(target, os.path.join(os.fsencode(self.out), b"thumbs", b"4-small-explain.png"))
                    with open(target, "rb") as picture:
                        header = picture.read(24)
                    self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                    self.assertEqual(int.from_bytes(header[16:20], "big"), 1600)
                    continue
                self.assertEqual(os.path.dirname(target), os.fsencode(self.out))
                linked.add(os.path.basename(target))
        self.assertEqual(linked, {os.fsencode(name) for name in written if name not in explained})

    def test_failed_rows_give_their_reason_in_words(self):
        shown = {row["index"]: row for row in self.open(self.out)}
        summary = summary_rows(self.out)
        self.assertEqual([row["findcircles_reason"] for row in summary],
                         ["ok", "unreadable", "ok", "no-circle", "ok", "ok", "unreadable"])
        for index in (2, 7):
            # With why, in the words of the program's stderr lines.
            self.assertEqual(shown[index]["reason"], "the photograph cannot be read: no such file")
            self.assertEqual(shown[index]["reasonCodes"], "unreadable")
        self.assertEqual(shown[4]["reason"], "no disc found")
        for index in (1, 3, 5, 6):
            self.assertEqual(shown[index]["reason"], "")

    def test_failed_rows_give_the_code_and_each_remedy_is_said_once(self):
        shown = {row["index"]: row for row in self.open(self.out)}
        # The remedy for the cause and the side seen, as the explain documents say.
        for index in (2, 7):
            self.assertEqual(shown[index]["codes"], ["unreadable"])
        self.assertEqual(shown[4]["codes"], ["no-circle"])
        # The explain document still a click away from the explain picture.
        self.assertTrue(file_of(shown[4]["explainDocument"]).endswith(b"thumbs/4-small-explain.json"))
        for index in (1, 3, 5, 6):
            self.assertEqual(shown[index]["codes"], [])
        for row in shown.values():
            self.assertEqual(row["remedies"], [])  # none on the rows
        remedies = self.driver.execute_script(
            "return [...document.querySelectorAll('#remedies dt')].map((dt, i) => "
            "[dt.textContent, document.querySelectorAll('#remedies dd')[i].textContent]);")
        # Each for what was seen (the cause, the side), as the batch's explain
        # documents say.
        self.assertEqual(remedies, [
            ["unreadable the photograph cannot be read",
             "the list names no file there: check the path, and the folder the batch runs in"],
            ["no-circle no disc found", remedies[1][1]],
        ])
        self.assertTrue(remedies[1][1].startswith(
            "the disc is smaller in the frame than the radii looked for (530 to 670 pixels): move the camera nearer"),
            remedies)
        # Once for 104 unreadable photographs too.
        self.open(self.paged)
        self.assertEqual(self.driver.execute_script("return document.querySelectorAll('#remedies dd').length;"), 1)
        # The picture column says what it shows.
        headers = self.driver.execute_script(
            "return [...document.querySelectorAll('#photographs th')].map((th) => th.textContent);")
        self.assertIn("frame or, when failed, explain picture", headers)

    def test_an_empty_failure_log_is_one_line(self):
        self.open(self.all_good)
        log = self.driver.execute_script(
            "const e = document.getElementById('failure-log'); return [e.tagName, e.textContent];")
        self.assertEqual(log, ["P", "Failure log: no lines added by this batch."])

    def test_the_page_fits_1000_pixels_without_scrolling_sideways(self):
        before = self.driver.get_window_size()
        self.driver.set_window_size(1000, 800)
        try:
            self.open(self.out)
            widths = self.driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth];")
            self.assertLessEqual(widths[0], widths[1], widths)
        finally:
            self.driver.set_window_size(before["width"], before["height"])

    def test_the_table_reads_at_1000_and_1400_pixels(self):
        before = self.driver.get_window_size()
        try:
            for width in (1000, 1400):
                for folder in (self.out, self.paged):
                    with self.subTest(width=width, folder=os.path.basename(folder)):
                        self.driver.set_window_size(width, 900)
                        self.open(folder)
                        found = self.driver.execute_script(LAYOUT)
                        self.assertEqual(found["problems"], [])
                        self.assertEqual(found["pagerLines"], 1)
                        self.assertLessEqual(found["scrollWidth"], found["clientWidth"])
        finally:
            self.driver.set_window_size(before["width"], before["height"])

    def test_reasons_are_counted_at_the_top_and_filter_the_rows(self):
        self.open(self.out)
        reasons = self.driver.execute_script(REASONS)
        self.assertEqual(reasons["top"],
                         "Why photographs failed: the photograph cannot be read (2)no disc found (1)")
        self.assertEqual(reasons["buttons"], ["unreadable", "no-circle"])
        self.assertEqual(reasons["options"], [["", "any"], ["unreadable", "the photograph cannot be read (2)"],
                                              ["no-circle", "no disc found (1)"]])
        self.assertEqual([row["index"] for row in self.choose_reason("unreadable")], [2, 7])
        self.assertEqual([row["index"] for row in self.choose_reason("no-circle")], [4])
        # With the outcome filter: both must hold.
        self.assertEqual(self.choose_outcome("succeeded"), [])
        self.choose_outcome("all")
        self.assertEqual(len(self.choose_reason("")), len(self.photos))
        # A reason at the top shows its rows, and again all of them.
        click = "document.querySelector(\"#reasons button[data-reason='unreadable']\").click()"
        self.driver.execute_script(click)
        self.assertEqual([row["index"] for row in self.driver.execute_script(ROWS)], [2, 7])
        self.assertEqual(self.driver.execute_script("return document.getElementById('reason').value"), "unreadable")
        self.driver.execute_script(click)
        self.assertEqual(len(self.driver.execute_script(ROWS)), len(self.photos))
        # A batch without failures says so.
        self.driver.get(pathlib.Path(self.all_good, "report.html").as_uri())
        self.assertEqual(self.driver.execute_script(REASONS)["top"], "No photograph failed.")

    def test_warnings_show_beside_the_reasons_are_counted_and_filter_the_rows(self):
        self.assertEqual(self.run_warned.returncode, 1, self.run_warned.stderr)
        self.assertEqual([row["warnings"] for row in summary_rows(self.warned)], ["", "off-edge", "damaged", ""])
        shown = self.open(self.warned)
        self.assertEqual([(row["index"], row["outcome"]) for row in shown],
                         [(4, "failed"), (1, "succeeded"), (2, "succeeded warned"), (3, "succeeded warned")])
        warnings = self.driver.execute_script(WARNINGS)
        self.assertTrue(warnings["top"].startswith("Warnings: off-edge: the circle found does not follow"),
                        warnings["top"])
        self.assertIn("(1)", warnings["top"])
        self.assertEqual(warnings["buttons"], ["off-edge", "damaged"])
        self.assertEqual(warnings["options"], ["", "off-edge", "damaged"])
        self.assertEqual(warnings["shown"]["1"], [])
        self.assertEqual(warnings["shown"]["4"], [])
        [off_edge] = warnings["shown"]["2"]
        self.assertTrue(off_edge.startswith("off-edge off-edge: the circle found does not follow a disc's edge; "),
                        off_edge)
        [damaged] = warnings["shown"]["3"]
        self.assertIn("copy the file again from the camera", damaged)
        # The outcome list keeps a success with warnings apart from a clean one.
        self.assertEqual([row["index"] for row in self.choose_outcome("warned")], [2, 3])
        self.assertEqual([row["index"] for row in self.choose_outcome("clean")], [1])
        self.assertEqual([row["index"] for row in self.choose_outcome("succeeded")], [1, 2, 3])
        outcomes = self.driver.execute_script(
            "return [...document.getElementById('outcome').options].map((o) => [o.value, o.textContent]);")
        self.assertIn(["warned", "successes with warnings (2)"], outcomes)
        self.assertIn(["clean", "successes without warnings (1)"], outcomes)
        self.choose_outcome("all")
        # The warning list and the buttons filter, with the other lists.
        self.driver.execute_script(
            "const s = document.getElementById('warning'); s.value = 'damaged';"
            "s.dispatchEvent(new Event('change'));")
        self.assertEqual([row["index"] for row in self.driver.execute_script(ROWS)], [3])
        self.assertEqual(self.choose_outcome("clean"), [])
        self.choose_outcome("all")
        self.driver.execute_script("document.querySelector(\"#warnings button[data-warning='off-edge']\").click()")
        self.assertEqual([row["index"] for row in self.driver.execute_script(ROWS)], [2])
        self.driver.execute_script("document.querySelector(\"#warnings button[data-warning='off-edge']\").click()")
        self.assertEqual(len(self.driver.execute_script(ROWS)), 4)
        # A batch without warnings says so.
        self.driver.get(pathlib.Path(self.all_good, "report.html").as_uri())
        self.assertEqual(self.driver.execute_script(WARNINGS)["top"], "No photograph has a warning.")

    def test_the_rejected_discs_ratios_show_beside_the_accepted_band(self):
        self.open(self.out)
        figure = self.driver.execute_script(
            "const f = document.getElementById('rejected-ratios');"
            "return {caption: f.querySelector('figcaption').textContent, text: f.textContent,"
            " band: f.querySelectorAll('rect.marked').length};")
        # No disc of this batch was rejected: small.png has none, the rest pass.
        self.assertEqual(figure["caption"], "White-pixel ratios of 0 rejected squares in 0 photographs")
        self.assertEqual(figure["band"], 0)

    def test_names_with_markup_and_stray_bytes_stay_text(self):
        shown = self.open(self.out)
        self.assertIsNone(self.driver.execute_script("return window.injected"))
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('#injected, tbody b, tbody img:not([src*=thumbs])').length"), 0)
        self.assertEqual(len(shown), len(self.photos))  # no row lost to a broken page
        self.assertIn(HOSTILE_SHOWN, [row["photo"] for row in shown])
        self.assertIn(SCRIPT_SHOWN, [row["photo"] for row in shown])
        self.assertIn(MISSING_HOSTILE_SHOWN, [row["photo"] for row in shown])
        # The page's own script and style ran under its content security policy:
        # no violation, no error.
        problems = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(problems, [])

    def test_sorting_by_score_orders_every_row_both_ways(self):
        self.open(self.paged)
        page = self.click_header(5)
        self.assertEqual([row["score"] for row in page], sorted(row["score"] for row in page))
        page = self.click_header(5)
        # Descending over the whole batch, not the page: the one disc, scored,
        # comes first although it is the last photograph of the input.
        self.assertEqual(page[0]["index"], len(self.paged_photos))
        self.assertEqual([row["score"] for row in page], sorted((row["score"] for row in page), reverse=True))
        by_name = self.click_header(1)
        self.assertEqual([row["photo"] for row in by_name], sorted(row["photo"] for row in by_name))

    def test_outcome_filter_hides_the_successes_and_the_failures(self):
        self.open(self.out)
        failures = self.choose_outcome("failed")
        self.assertEqual([row["index"] for row in failures], [2, 4, 7])
        self.assertTrue(all(row["outcome"] == "failed" for row in failures))
        successes = self.choose_outcome("succeeded")
        self.assertEqual([row["index"] for row in successes], [1, 3, 5, 6])
        self.assertEqual(len(self.choose_outcome("all")), len(self.photos))

    def test_a_large_batch_shows_pages_of_100_rows(self):
        self.assertEqual(self.run_paged.returncode, 1, self.run_paged.stderr)
        first = self.open(self.paged)
        self.assertEqual(len(first), 100)
        self.assertEqual([row["index"] for row in first], list(range(1, 101)))  # failures first
        self.driver.execute_script("document.getElementById('next').click()")
        second = self.driver.execute_script(ROWS)
        self.assertEqual([row["index"] for row in second], list(range(101, 106)))
        position = self.driver.execute_script("return document.getElementById('position').textContent")
        self.assertIn("of 105", position)
        # Filtering starts again at the first page.
        self.assertEqual([row["index"] for row in self.choose_outcome("succeeded")], [105])


def main():
    global PROGRAM
    if len(sys.argv) < 2:
        sys.exit("usage: report_browser_test.py QUENLAR_INSPECT")
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    try:
        chromium.programs()
    except chromium.BrowserMissing as missing:
        sys.exit(f"report_browser_test: cannot start the browser: {missing}")
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
