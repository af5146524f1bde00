
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("rows-data").textContent);
  const rows = data.rows;
  const pageSize = 100;
  const failed = (r) => r[2] !== 1 || r[4] !== 1;
  const outcomes = {
    all: () => true,
    failed: failed,
    succeeded: (r) => !failed(r),
    closeup: (r) => r[2] !== 1,
    score: (r) => r[4] !== 1,
  };
  const byIndex = (a, b) => a[0] - b[0];
  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const body = document.querySelector("#photographs tbody");
  const outcome = document.getElementById("outcome");
  const position = document.getElementById("position");
  const previous = document.getElementById("previous");
  const next = document.getElementById("next");
  let order = rows.slice().sort((a, b) => failed(b) - failed(a) || byIndex(a, b));
  let shown = order;
  let page = 0;

  for (const option of outcome.options) {
    option.textContent += " (" + rows.filter(outcomes[option.value]).length + ")";
  }

  // Thumbnails are named as thumbnails.cpp names them: thumbs/ and the image's
  // name with the extension .jpg.
  const thumbnailOf = (link) => "thumbs/" + link.replace(/\.[^.]*$/, "") + ".jpg";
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
      img.src = thumbnailOf(link);
      img.alt = kinds[k];
      a.append(img);
    } else {
      a.textContent = kinds[k];
    }
    td.append(a);
  }

  function render() {
    const pages = Math.max(1, Math.ceil(shown.length / pageSize));
    page = Math.min(Math.max(page, 0), pages - 1);
    const fragment = document.createDocumentFragment();
    for (const r of shown.slice(page * pageSize, (page + 1) * pageSize)) {
      const tr = document.createElement("tr");
      tr.className = failed(r) ? "failed" : "succeeded";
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
    const first = shown.length ? page * pageSize + 1 : 0;
    position.textContent = "rows " + first + "\u2013" + Math.min(shown.length, (page + 1) * pageSize) +
      " of " + shown.length + ", page " + (page + 1) + " of " + pages;
    previous.disabled = page === 0;
    next.disabled = page + 1 >= pages;
  }

  function filter() {
    shown = order.filter(outcomes[outcome.value]);
    page = 0;
    render();
  }

  for (const th of document.querySelectorAll("#photographs th[data-column]")) {
    th.querySelector("button").addEventListener("click", () => {
      const column = Number(th.dataset.column);
      const direction = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
      for (const other of th.parentNode.children) other.removeAttribute("aria-sort");
      th.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
      order = rows.slice().sort((a, b) => direction * compare(a[column], b[column]) || byIndex(a, b));
      filter();
    });
  }
  outcome.addEventListener("change", filter);
  previous.addEventListener("click", () => { --page; render(); });
  next.addEventListener("click", () => { ++page; render(); });
  filter();
})();
