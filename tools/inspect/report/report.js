
"use strict";
// The table of report.html. Its order, outcome filter and pages are plain
// functions of the page's rows (reportTable), run by Node's test runner in
// tests/report_script/; the rest puts them on the page. Each row is
//   [index, photograph, findcircles status, radius, score status, score,
//    base, image bits, thumbnail bits, log lines (only when there are some)]
// as report_assets.h describes.
const reportTable = (function () {
  const pageSize = 100;
  const failed = (r) => r[2] !== 1 || r[4] !== 1;
  // The choices of the outcome list, by their values.
  const outcomes = {
    all: () => true,
    failed: failed,
    succeeded: (r) => !failed(r),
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

  // The rows of `order` that the outcome list's choice `outcome` shows.
  const filtered = (order, outcome) => order.filter(outcomes[outcome]);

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

  return { pageSize, failed, outcomes, failuresFirst, sortedBy, filtered, counts, pageOf, thumbnailOf };
})();

if (typeof document === "undefined") {
  module.exports = reportTable;
} else {
  (function (table) {
    const data = JSON.parse(document.getElementById("rows-data").textContent);
    const rows = data.rows;
    const body = document.querySelector("#photographs tbody");
    const outcome = document.getElementById("outcome");
    const position = document.getElementById("position");
    const previous = document.getElementById("previous");
    const next = document.getElementById("next");
    let order = table.failuresFirst(rows);
    let shown = order;
    let page = 0;

    const counted = table.counts(rows);
    for (const option of outcome.options) option.textContent += " (" + counted[option.value] + ")";

    const kinds = ["close-up", "score square", "frame"];

    function cell(row, text, className, value) {
      const td = row.insertCell();
      td.textContent = text;
      if (className) td.className = className;
      if (value !== undefined) td.dataset.value = value;
      return td;
    }

    function imageCell(tr, r, k) {
      const td = tr.insertCell();
      if (!(r[7] & (1 << k))) return;
      const a = document.createElement("a");
      const link = r[6] + data.endings[k];
      a.href = link;
      if (r[8] & (1 << k)) {
        const img = document.createElement("img");
        img.src = table.thumbnailOf(link);
        img.alt = kinds[k];
        a.append(img);
      } else {
        a.textContent = kinds[k];
      }
      td.append(a);
    }

    function render() {
      const shownPage = table.pageOf(shown.length, page);
      page = shownPage.page;
      const fragment = document.createDocumentFragment();
      for (const r of shown.slice(shownPage.start, shownPage.end)) {
        const tr = document.createElement("tr");
        tr.className = table.failed(r) ? "failed" : "succeeded";
        cell(tr, r[0], "number index", r[0]);
        cell(tr, r[1], "photo");
        cell(tr, r[2], r[2] === 1 ? "number findcircles" : "number findcircles bad", r[2]);
        cell(tr, r[3] >= 0 ? r[3] : "\u2013", "number radius", r[3]);
        cell(tr, r[4], r[4] === 1 ? "number score-status" : "number score-status bad", r[4]);
        const scored = r[4] === 1 && typeof r[5] === "number";
        cell(tr, scored ? r[5].toFixed(3) : "\u2013", "number score", r[5]).title = r[5];
        for (let k = 0; k < 3; ++k) imageCell(tr, r, k);
        cell(tr, (r[9] || []).join("\n"), "log");
        fragment.append(tr);
      }
      body.replaceChildren(fragment);
      position.textContent = shownPage.position;
      previous.disabled = page === 0;
      next.disabled = page + 1 >= shownPage.pages;
    }

    function filter() {
      shown = table.filtered(order, outcome.value);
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
    previous.addEventListener("click", () => { --page; render(); });
    next.addEventListener("click", () => { ++page; render(); });
    filter();
  })(reportTable);
}
