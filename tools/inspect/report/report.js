
"use strict";
// The table of report.html. Its order, outcome and reason filters, the
// reasons' words and counts and its pages are plain functions of the page's
// rows (reportTable), run by Node's test runner in tests/report_script/; the
// rest puts them on the page. Each row is
//   [index, photograph, findcircles status, radius, score status, score,
//    base, image bits, thumbnail bits, findcircles reason, score reason,
//    explanation, log lines (only when there are some)]
// as report_assets.h describes; a reason is a number into the data's reason
// codes, the explanation 0 or [explain thumbnail, explain document, explain
// picture at full size]. A row's warning codes are in r.warnings (none when
// it has no such property).
const reportTable = (function () {
  const pageSize = 100;
  const failed = (r) => r[2] !== 1 || r[4] !== 1;
  const warningsOf = (r) => r.warnings || [];
  // The choices of the outcome list, by their values: a success with warnings
  // is kept apart from a clean one.
  const outcomes = {
    all: () => true,
    failed: failed,
    succeeded: (r) => !failed(r),
    clean: (r) => !failed(r) && warningsOf(r).length === 0,
    warned: (r) => !failed(r) && warningsOf(r).length > 0,
    closeup: (r) => r[2] !== 1,
    score: (r) => r[4] !== 1,
  };
  const byIndex = (a, b) => a[0] - b[0];
  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

  // The order the page opens in: failures first, each part in input order.
  const failuresFirst = (rows) => rows.slice().sort((a, b) => failed(b) - failed(a) || byIndex(a, b));

  // Sorted by `column`, ascending for direction 1 and descending for -1; rows
  // of equal value stay in input order either way.
  const sortedBy = (rows, column, direction) =>
    rows.slice().sort((a, b) => direction * compare(a[column], b[column]) || byIndex(a, b));

  // How many rows each choice of the outcome list shows.
  const counts = (rows) => {
    const counted = {};
    for (const outcome of Object.keys(outcomes)) counted[outcome] = rows.filter(outcomes[outcome]).length;
    return counted;
  };

  // Page `page` of `count` rows, moved onto the first or last page when it lies
  // outside them: its number, the page count, the rows [start, end) it holds,
  // and the position line under the outcome list.
  const pageOf = (count, page) => {
    const pages = Math.max(1, Math.ceil(count / pageSize));
    const number = Math.min(Math.max(page, 0), pages - 1);
    const start = number * pageSize;
    const end = Math.min(count, start + pageSize);
    return {
      page: number,
      pages: pages,
      start: start,
      end: end,
      position: "rows " + (count ? start + 1 : 0) + "\u2013" + end + " of " + count +
        ", page " + (number + 1) + " of " + pages,
    };
  };

  // Thumbnails are named as thumbnails.cpp names them: thumbs/ and the image's
  // name with the extension .jpg.
  const thumbnailOf = (link) => "thumbs/" + link.replace(/\.[^.]*$/, "") + ".jpg";

  // The reason codes of the summary in the order of the calls' steps, each in
  // words an operator acts on (docs/batch.md says what to do about each).
  const reasonWords = {
    "ok": "succeeded",
    "unreadable": "the photograph cannot be read",
    "margins-outside": "the margins do not fit the photograph",
    "no-circle": "no disc found",
    "retry-no-circle": "disc rejected by its white-pixel ratio, none found on the binarised frame",
    "retry-rejected": "disc rejected by its white-pixel ratio twice",
    "square-outside": "the disc's square leaves the frame (disc too near the edge)",
    "size-invalid": "the close-up's size is not positive",
    "write-failed": "an output could not be written",
    "crashed": "the worker doing it died (a fault, an abort or no memory left on this photograph)",
    "time-limit": "it took longer than --time-limit",
  };
  const reasonOrder = Object.keys(reasonWords);
  const wordsOf = (code) => reasonWords[code] || code;

  // The codes of a row's two calls, given the data's list of codes.
  const reasonCodes = (r, codes) => [codes[r[9]], codes[r[10]]];

  // Why the row failed: each code of a failed call, once; none for a success.
  const reasonsOf = (r, codes) => {
    const [closeUp, score] = reasonCodes(r, codes);
    const found = [];
    if (r[2] !== 1) found.push(closeUp);
    if (r[4] !== 1 && !found.includes(score)) found.push(score);
    return found;
  };

  // The reason in words as the row shows it: one text when both calls failed
  // for the same reason, each failed call's otherwise.
  const reasonText = (r, codes) => {
    const [closeUp, score] = reasonCodes(r, codes);
    const parts = [];
    if (r[2] !== 1 && r[4] !== 1 && closeUp === score) return wordsOf(closeUp);
    if (r[2] !== 1) parts.push("close-up: " + wordsOf(closeUp));
    if (r[4] !== 1) parts.push("score: " + wordsOf(score));
    return parts.join("; ");
  };

  // The reasons the rows failed for, each with its words and the rows it holds
  // (a row failed for two reasons counts for each), in the order of the steps.
  const reasonCounts = (rows, codes) => {
    const counted = new Map();
    for (const r of rows) {
      if (!failed(r)) continue;  // most rows: nothing to count
      for (const code of reasonsOf(r, codes)) counted.set(code, (counted.get(code) || 0) + 1);
    }
    const rank = (code) => (reasonOrder.includes(code) ? reasonOrder.indexOf(code) : reasonOrder.length);
    return [...counted.keys()].sort((a, b) => rank(a) - rank(b) || compare(a, b))
      .map((code) => ({ code: code, words: wordsOf(code), count: counted.get(code) }));
  };

  // The warning codes of the rows, each with the rows that carry it, in the
  // order of `known` (the data's codes), failed rows and successes alike.
  const warningCounts = (rows, known) => {
    const counted = new Map();
    for (const r of rows) {
      for (const code of warningsOf(r)) counted.set(code, (counted.get(code) || 0) + 1);
    }
    return known.filter((code) => counted.has(code)).map((code) => ({ code: code, count: counted.get(code) }));
  };

  // The rows of `order` that the outcome list's choice `outcome` shows and, when
  // `reason` is a code, that failed for that reason, and when `warning` is
  // one, that carry that warning.
  const filtered = (order, outcome, reason, codes, warning) =>
    order.filter((r) => outcomes[outcome](r) && (!reason || reasonsOf(r, codes).includes(reason)) &&
      (!warning || warningsOf(r).includes(warning)));

  return {
    pageSize, failed, outcomes, failuresFirst, sortedBy, filtered, counts, pageOf, thumbnailOf,
    reasonWords, reasonCodes, reasonsOf, reasonText, reasonCounts, warningsOf, warningCounts,
  };
})();

if (typeof document === "undefined") {
  module.exports = reportTable;
} else {
  (function (table) {
    const data = JSON.parse(document.getElementById("rows-data").textContent);
    const rows = data.rows;
    const warningCodes = data.warnings.map((w) => w[0]);
    const warned = new Map(data.warned.map((w) => [w[0], w.slice(1).map((k) => warningCodes[k])]));
    const seenRemedies = new Map(data.remedies.map((m) => [m[0], m.slice(1)]));
    for (const r of rows) {
      if (warned.has(r[0])) r.warnings = warned.get(r[0]);
    }
    const warning = document.getElementById("warning");
    const warningsLine = document.getElementById("warnings");
    const body = document.querySelector("#photographs tbody");
    const outcome = document.getElementById("outcome");
    const reason = document.getElementById("reason");
    const reasons = document.getElementById("reasons");
    const codes = data.reasons;
    const position = document.getElementById("position");
    const previous = document.getElementById("previous");
    const next = document.getElementById("next");
    let order = table.failuresFirst(rows);
    let shown = order;
    let page = 0;

    const counted = table.counts(rows);
    for (const option of outcome.options) option.textContent += " (" + counted[option.value] + ")";

    // A code counted over the table: a button on `line` that shows its rows
    // (data-`key` names it), and again all of them, and a choice of `list`.
    function filterButton(line, list, key, code, label) {
      const button = document.createElement("button");
      button.type = "button";
      button.dataset[key] = code;
      button.textContent = label;
      button.addEventListener("click", () => {
        list.value = list.value === code ? "" : code;
        filter();
      });
      line.append(button);
      list.add(new Option(label, code));
    }

    // The reasons at the top, each a button that shows its rows, and in the list.
    const reasonCounts = table.reasonCounts(rows, codes);
    reasons.append(reasonCounts.length ? "Why photographs failed: " : "No photograph failed.");
    for (const { code, words, count } of reasonCounts) {
      filterButton(reasons, reason, "reason", code, words + " (" + count + ")");
    }

    // What to do, once for each reason the rows failed for and each remedy its
    // calls got for what their searches saw (the side, the cause, as the rows'
    // explain documents say; else the code's own); the rows give the code.
    const remedyTexts = new Map();
    for (const r of rows) {
      if (!table.failed(r)) continue;
      const [closeUpCode, scoreCode] = table.reasonCodes(r, codes);
      const seen = seenRemedies.get(r[0]) || ["", ""];
      const calls = [];
      if (r[2] !== 1) calls.push([closeUpCode, seen[0]]);
      if (r[4] !== 1) calls.push([scoreCode, seen[1]]);
      for (const [code, own] of calls) {
        const text = own || (data.words[codes.indexOf(code)] || [code, ""])[1];
        if (!remedyTexts.has(code)) remedyTexts.set(code, new Set());
        if (text) remedyTexts.get(code).add(text);
      }
    }
    const remedies = document.getElementById("remedies");
    for (const { code, words } of reasonCounts) {
      for (const text of remedyTexts.get(code) || []) {
        const term = document.createElement("dt");
        const shown = document.createElement("code");
        shown.textContent = code;
        term.append(shown, " " + words);
        const remedy = document.createElement("dd");
        remedy.className = "remedy";
        remedy.textContent = text;
        remedies.append(term, remedy);
      }
    }

    // The warnings likewise, under the reasons.
    const warningCounts = table.warningCounts(rows, warningCodes);
    warningsLine.append(warningCounts.length ? "Warnings: " : "No photograph has a warning.");
    for (const { code, count } of warningCounts) {
      filterButton(warningsLine, warning, "warning", code,
        code + ": " + data.warnings[warningCodes.indexOf(code)][1] + " (" + count + ")");
    }

    const kinds = ["close-up", "score square", "frame"];

    function cell(row, text, className, value) {
      const td = row.insertCell();
      td.textContent = text;
      if (className) td.className = className;
      if (value !== undefined) td.dataset.value = value;
      return td;
    }

    function linkedThumbnail(td, href, src, alt, title) {
      const a = document.createElement("a");
      a.href = href;
      if (title) a.title = title;
      if (src) {
        const img = document.createElement("img");
        img.src = src;
        img.alt = alt;
        a.append(img);
      } else {
        a.textContent = alt;
      }
      td.append(a);
    }

    function imageCell(tr, r, k) {
      const td = tr.insertCell();
      // A failed photograph's frame column shows its explain picture, linked to
      // the picture at full size, and below it the searches' numbers behind it.
      if (k === 2 && r[11] && r[11][0]) {
        td.className = "explain";
        const thumbnail = "thumbs/" + r[11][0];
        linkedThumbnail(td, r[11][2] ? "thumbs/" + r[11][2] : thumbnail, thumbnail, "explain picture",
          "every circle found, the chosen ones, their squares and ratios, the disc that is there, the remedy");
        if (r[11][1]) {
          const numbers = document.createElement("a");
          numbers.href = "thumbs/" + r[11][1];
          numbers.className = "explain-document";
          numbers.textContent = "numbers (JSON)";
          td.append(numbers);
        }
        return;
      }
      if (!(r[7] & (1 << k))) return;
      const link = r[6] + data.endings[k];
      linkedThumbnail(td, link, r[8] & (1 << k) ? table.thumbnailOf(link) : null, kinds[k]);
    }

    // The reason in words, then each failed call's code as the summary gives
    // it; what to do about it is above the table, once for each code.
    function reasonCell(tr, r) {
      const failedCodes = table.reasonsOf(r, codes);
      const td = cell(tr, "", "reason", failedCodes.join(" "));
      const words = document.createElement("span");
      words.className = "words";
      // An unreadable photograph's cause, as the program's stderr line gives it.
      words.textContent = table.reasonText(r, codes) + (r[13] ? ": " + r[13] : "");
      td.append(words);
      for (const code of failedCodes) {
        const shown = document.createElement("code");
        shown.className = "code";
        shown.textContent = code;
        td.append(" ", shown);
      }
      // Beside the reasons: each warning, its words and what to do.
      for (const code of table.warningsOf(r)) {
        const given = data.warnings[warningCodes.indexOf(code)];
        const note = document.createElement("div");
        note.className = "warning";
        note.dataset.warning = code;
        const shown = document.createElement("code");
        shown.textContent = code;
        note.append(shown, ": " + given[1] + "; " + given[2]);
        td.append(note);
      }
    }

    function render() {
      const shownPage = table.pageOf(shown.length, page);
      page = shownPage.page;
      const fragment = document.createDocumentFragment();
      for (const r of shown.slice(shownPage.start, shownPage.end)) {
        const tr = document.createElement("tr");
        tr.className = table.failed(r) ? "failed" : table.warningsOf(r).length ? "succeeded warned" : "succeeded";
        cell(tr, r[0], "number index", r[0]);
        cell(tr, r[1], "photo");
        cell(tr, r[2], r[2] === 1 ? "number findcircles" : "number findcircles bad", r[2]);
        cell(tr, r[3] >= 0 ? r[3] : "\u2013", "number radius", r[3]);
        cell(tr, r[4], r[4] === 1 ? "number score-status" : "number score-status bad", r[4]);
        const scored = r[4] === 1 && typeof r[5] === "number";
        cell(tr, scored ? r[5].toFixed(3) : "\u2013", "number score", r[5]).title = r[5];
        reasonCell(tr, r);
        for (let k = 0; k < 3; ++k) imageCell(tr, r, k);
        cell(tr, (r[12] || []).join("\n"), "log");
        fragment.append(tr);
      }
      body.replaceChildren(fragment);
      position.textContent = shownPage.position;
      previous.disabled = page === 0;
      next.disabled = page + 1 >= shownPage.pages;
    }

    function filter() {
      shown = table.filtered(order, outcome.value, reason.value, codes, warning.value);
      for (const button of reasons.querySelectorAll("button")) {
        button.setAttribute("aria-pressed", String(button.dataset.reason === reason.value));
      }
      for (const button of warningsLine.querySelectorAll("button")) {
        button.setAttribute("aria-pressed", String(button.dataset.warning === warning.value));
      }
      page = 0;
      render();
    }

    for (const th of document.querySelectorAll("#photographs th[data-column]")) {
      th.querySelector("button").addEventListener("click", () => {
        const column = Number(th.dataset.column);
        const direction = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
        for (const other of th.parentNode.children) other.removeAttribute("aria-sort");
        th.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
        order = table.sortedBy(rows, column, direction);
        filter();
      });
    }
    outcome.addEventListener("change", filter);
    reason.addEventListener("change", filter);
    warning.addEventListener("change", filter);
    previous.addEventListener("click", () => { --page; render(); });
    next.addEventListener("click", () => { ++page; render(); });
    filter();
  })(reportTable);
}
