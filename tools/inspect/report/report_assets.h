// The report page's style sheet and script, inlined into every report.html:
// report.css and report.js beside this header, compiled in at build time
// (cmake/embed_texts.cmake) with the hashes by which the page's content security
// policy admits them and nothing else.
#pragma once

namespace inspect {

extern const char reportStyle[];
extern const char reportStyleHash[];  // "sha256-" and the base64 of the SHA-256 of reportStyle

// Reads the page's JSON block (id "rows-data"): {"endings": [close-up, score
// square, frame], "rows": [...]}, each row
//   [index, photograph, findcircles status, radius, score status, score,
//    base, image bits, thumbnail bits, log lines (only when there are some)]
// where image k of a row is its base followed by endings[k], links percent-encoded,
// and bit k (1 close-up, 2 score square, 4 frame) says that it was written, or
// that it has a thumbnail;
// and renders them 100 to a page into the table's body, failures first; the
// column headers sort, the outcome list filters.
extern const char reportScript[];
extern const char reportScriptHash[];  // likewise of reportScript

}  // namespace inspect
