#!/usr/bin/python3
"""Times how a report page opens in headless Chromium: the page's weight, the
time to DOMContentLoaded (the table's first page drawn) and to load (its
thumbnails in), sorting by score and filtering to the failures, median of a few
fresh browser sessions.

    load_time.py REPORT.html [RUNS]
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "report_browser"))
import chromium  # noqa: E402

TIMINGS = """
const navigation = performance.getEntriesByType("navigation")[0];
const sortButton = document.querySelector("th[data-column='5'] button");
let start = performance.now();
sortButton.click();
const sort = performance.now() - start;
const outcome = document.getElementById("outcome");
outcome.value = "failed";
start = performance.now();
outcome.dispatchEvent(new Event("change"));
const filter = performance.now() - start;
return {domContentLoaded: navigation.domContentLoadedEventEnd, load: navigation.loadEventEnd,
        sort: sort, filter: filter, heap: performance.memory ? performance.memory.usedJSHeapSize : 0,
        rows: document.querySelectorAll("#photographs tbody tr").length};
"""


def main():
    report = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    samples = []
    for _ in range(runs):
        with chromium.session() as driver:
            start = time.monotonic()
            driver.get("file://" + report)
            wall = (time.monotonic() - start) * 1000
            sample = driver.execute_script(TIMINGS)
            sample["wall"] = wall
            samples.append(sample)
    print(f"{report}: {os.path.getsize(report) / 1e6:.1f} MB, median of {runs} sessions:")
    for key, label in [("domContentLoaded", "first page drawn (DOMContentLoaded)"),
                       ("load", "thumbnails loaded (load event)"), ("wall", "driver.get wall time"),
                       ("sort", "sort by score"), ("filter", "filter to failures")]:
        print(f"  {label:40s} {statistics.median(s[key] for s in samples):8.0f} ms")
    print(f"  {'JS heap':40s} {statistics.median(s['heap'] for s in samples) / 1e6:8.1f} MB")


if __name__ == "__main__":
    main()
