"use strict";
// The report page's table logic (tools/inspect/report/report.js) on rows made
// here, without a page: the order it opens in, sorting by a column, the
// outcome filter and its counts, pages of 100 rows, and thumbnail links. The
// page itself runs in Chromium in report_browser/.
//
//   node --test tests/report_script/
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const table = require(path.join(__dirname, "..", "..", "tools", "inspect", "report", "report.js"));

// A row as the page's data holds it: index, photograph, findcircles status,
// radius, score status, score, base, image bits, thumbnail bits.
const row = (index, findcircles, radius, scoreStatus, score) =>
  [index, "p" + index + ".png", findcircles, radius, scoreStatus, score, index + "-p" + index, 0, 0];
const indices = (rows) => rows.map((r) => r[0]);

// 1 and 4 succeed; 2 fails both calls, 3 only the score, 5 only the close-up.
const batch = [row(4, 1, 610, 1, 20.5), row(2, -1, -1, -1, -1), row(1, 1, 600, 1, 35.25),
  row(5, 0, 590, 1, 35.25), row(3, 1, 580, -1, -1)];

test("the page opens with the failures first, each part in input order", () => {
  const before = batch.map((r) => r.slice());
  assert.deepEqual(indices(table.failuresFirst(batch)), [2, 3, 5, 1, 4]);
  assert.deepEqual(batch, before, "the data's own order is left as it is");
  assert.deepEqual(table.failuresFirst([]), []);
});

test("sorting by a column goes both ways and keeps equal values in input order", () => {
  const cases = [
    { column: 0, direction: 1, expected: [1, 2, 3, 4, 5] },
    { column: 0, direction: -1, expected: [5, 4, 3, 2, 1] },
    { column: 3, direction: 1, expected: [2, 3, 5, 1, 4] },
    { column: 3, direction: -1, expected: [4, 1, 5, 3, 2] },
    // 1 and 5 have the same score: by index both ways.
    { column: 5, direction: 1, expected: [2, 3, 4, 1, 5] },
    { column: 5, direction: -1, expected: [1, 5, 4, 2, 3] },
    { column: 2, direction: 1, expected: [2, 5, 1, 3, 4] },
  ];
  for (const { column, direction, expected } of cases) {
    assert.deepEqual(indices(table.sortedBy(batch, column, direction)), expected,
      "column " + column + ", direction " + direction);
  }
});

test("photographs sort by their text, not as numbers", () => {
  const rows = [row(1, 1, 600, 1, 1), row(2, 1, 600, 1, 1), row(3, 1, 600, 1, 1)];
  rows[0][1] = "b10.png";
  rows[1][1] = "b9.png";
  rows[2][1] = "B1.png";
  assert.deepEqual(indices(table.sortedBy(rows, 1, 1)), [3, 1, 2]);
});

test("each outcome shows its rows in the order given, and counts them", () => {
  const order = table.failuresFirst(batch);
  const cases = [
    { outcome: "all", expected: [2, 3, 5, 1, 4] },
    { outcome: "failed", expected: [2, 3, 5] },
    { outcome: "succeeded", expected: [1, 4] },
    { outcome: "clean", expected: [1, 4] },
    { outcome: "warned", expected: [] },
    { outcome: "closeup", expected: [2, 5] },
    { outcome: "score", expected: [2, 3] },
  ];
  const counts = table.counts(batch);
  for (const { outcome, expected } of cases) {
    assert.deepEqual(indices(table.filtered(order, outcome)), expected, outcome);
    assert.equal(counts[outcome], expected.length, outcome);
  }
  assert.deepEqual(Object.keys(counts).sort(), cases.map((c) => c.outcome).sort());
  // A status other than 1 is a failure whatever its value: 0 (no disc), -1 (an error).
  assert.equal(table.failed(row(1, 0, 600, 1, 2)), true);
  assert.equal(table.failed(row(1, 1, 600, 0, 2)), true);
});

test("a success with warnings is kept apart from a clean one; warnings filter and are counted", () => {
  const rows = [row(1, 1, 600, 1, 1), row(2, 1, 668, 1, 2), row(3, -1, -1, -1, -1), row(4, 1, 601, 1, 3)];
  rows[1].warnings = ["off-edge", "grainy"];
  rows[2].warnings = ["damaged"];
  rows[3].warnings = ["grainy"];
  const order = table.failuresFirst(rows);
  assert.deepEqual(indices(table.filtered(order, "warned")), [2, 4]);
  assert.deepEqual(indices(table.filtered(order, "clean")), [1]);
  assert.deepEqual(indices(table.filtered(order, "all", "", [], "grainy")), [2, 4]);
  assert.deepEqual(indices(table.filtered(order, "failed", "", [], "damaged")), [3]);
  assert.deepEqual(indices(table.filtered(order, "warned", "", [], "damaged")), []);
  assert.deepEqual(table.warningCounts(rows, ["off-edge", "grainy", "damaged", "unchecked"]), [
    { code: "off-edge", count: 1 }, { code: "grainy", count: 2 }, { code: "damaged", count: 1 }]);
});

test("pages hold 100 rows, and a page outside them becomes the first or last", () => {
  const cases = [
    { count: 0, page: 0, expected: [0, 1, 0, 0, "rows 0\u20130 of 0, page 1 of 1"] },
    { count: 1, page: 0, expected: [0, 1, 0, 1, "rows 1\u20131 of 1, page 1 of 1"] },
    { count: 100, page: 1, expected: [0, 1, 0, 100, "rows 1\u2013100 of 100, page 1 of 1"] },
    { count: 101, page: 0, expected: [0, 2, 0, 100, "rows 1\u2013100 of 101, page 1 of 2"] },
    { count: 101, page: 1, expected: [1, 2, 100, 101, "rows 101\u2013101 of 101, page 2 of 2"] },
    { count: 250, page: 7, expected: [2, 3, 200, 250, "rows 201\u2013250 of 250, page 3 of 3"] },
    { count: 250, page: -1, expected: [0, 3, 0, 100, "rows 1\u2013100 of 250, page 1 of 3"] },
  ];
  assert.equal(table.pageSize, 100);
  for (const { count, page, expected } of cases) {
    const shown = table.pageOf(count, page);
    assert.deepEqual([shown.page, shown.pages, shown.start, shown.end, shown.position], expected,
      count + " rows, page " + page);
  }
});

test("a thumbnail is thumbs/ and the image's link with .jpg for its extension", () => {
  const cases = [
    ["1-disc-closeup.png", "thumbs/1-disc-closeup.jpg"],
    ["07-a.b%20c-score.png", "thumbs/07-a.b%20c-score.jpg"],
    ["2-x%3Cy%3E-frame.png", "thumbs/2-x%3Cy%3E-frame.jpg"],
  ];
  for (const [link, thumbnail] of cases) assert.equal(table.thumbnailOf(link), thumbnail, link);
});
