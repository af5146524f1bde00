"use strict";
// The report page's reasons (tools/inspect/report/report.js) on rows made here,
// without a page: the words a failed row shows, the counts above the table and
// the reason filter beside the outcome filter.
//
//   node --test tests/report_script/
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const table = require(path.join(__dirname, "..", "..", "tools", "inspect", "report", "report.js"));

// The data's reason codes, in the order the page data numbers them.
const codes = ["ok", "no-circle", "write-failed", "retry-rejected", "unreadable"];
const number = (code) => codes.indexOf(code);
// A row as the page's data holds it, its reasons by code; statuses follow them.
const row = (index, closeUp, score) =>
  [index, "p" + index + ".png", closeUp === "ok" ? 1 : -1, -1, score === "ok" ? 1 : -1, -1,
    index + "-p" + index, 0, 0, number(closeUp), number(score), 0];
const indices = (rows) => rows.map((r) => r[0]);

// 1 succeeds; 2 has no disc; 3's close-up could not be written; 4 was rejected
// by score only; 5 could not be read; 6 has no disc either.
const batch = [row(1, "ok", "ok"), row(2, "no-circle", "no-circle"), row(3, "write-failed", "ok"),
  row(4, "ok", "retry-rejected"), row(5, "unreadable", "unreadable"), row(6, "no-circle", "no-circle")];

test("a failed row says why in words, once when both calls agree, per call otherwise", () => {
  const cases = [
    { r: batch[0], text: "", reasons: [] },
    { r: batch[1], text: "no disc found", reasons: ["no-circle"] },
    { r: batch[2], text: "close-up: an output could not be written", reasons: ["write-failed"] },
    { r: batch[3], text: "score: disc rejected by its white-pixel ratio twice", reasons: ["retry-rejected"] },
    { r: row(7, "write-failed", "no-circle"), text: "close-up: an output could not be written; score: no disc found",
      reasons: ["write-failed", "no-circle"] },
  ];
  for (const { r, text, reasons } of cases) {
    assert.equal(table.reasonText(r, codes), text, "row " + r[0]);
    assert.deepEqual(table.reasonsOf(r, codes), reasons, "row " + r[0]);
  }
});

test("every code of the summary has its words, and an unknown code shows as it is", () => {
  const summaryCodes = ["ok", "unreadable", "margins-outside", "no-circle", "retry-no-circle", "retry-rejected",
    "square-outside", "size-invalid", "write-failed", "crashed", "time-limit"];
  assert.deepEqual(Object.keys(table.reasonWords), summaryCodes);
  for (const code of summaryCodes) assert.notEqual(table.reasonWords[code], code);
  const later = row(1, "no-circle", "ok");
  later[9] = 0;
  later[10] = 1;
  assert.equal(table.reasonText(later, ["later-code", "ok"]), "close-up: later-code");
});

test("the reasons are counted in the order of the steps, a row once per reason", () => {
  const counted = table.reasonCounts(batch.concat([row(7, "write-failed", "no-circle")]), codes);
  assert.deepEqual(counted.map((c) => [c.code, c.count]),
    [["unreadable", 1], ["no-circle", 3], ["retry-rejected", 1], ["write-failed", 2]]);
  assert.equal(counted[0].words, "the photograph cannot be read");
  assert.deepEqual(table.reasonCounts([row(1, "ok", "ok")], codes), []);
  assert.deepEqual(table.reasonCounts([], codes), []);
});

test("the reason filter keeps the rows failed for it, within the outcome chosen", () => {
  const order = table.failuresFirst(batch);
  const cases = [
    { outcome: "all", reason: "", expected: [2, 3, 4, 5, 6, 1] },
    { outcome: "all", reason: "no-circle", expected: [2, 6] },
    { outcome: "failed", reason: "write-failed", expected: [3] },
    { outcome: "closeup", reason: "retry-rejected", expected: [] },
    { outcome: "score", reason: "retry-rejected", expected: [4] },
    { outcome: "succeeded", reason: "unreadable", expected: [] },
    { outcome: "all", reason: "ok", expected: [] },
  ];
  for (const { outcome, reason, expected } of cases) {
    assert.deepEqual(indices(table.filtered(order, outcome, reason, codes)), expected, outcome + "/" + reason);
  }
});
