// The report page's style sheet and script, inlined into every report.html:
// report.css and report.js beside this header, compiled in at build time
// (cmake/embed_texts.cmake) with the hashes by which the page's content security
// policy admits them and nothing else.
#pragma once

namespace inspect {

extern const char reportStyle[];
extern const char reportStyleHash[];  // "sha256-" and the base64 of the SHA-256 of reportStyle

// Reads the page's JSON block (id "rows-data"): {"endings": [close-up, score
// square, frame], "rows": [...], "remedies": [[index, findcircles remedy,
// score remedy]...], "warned": [[index, warning...]...],
// "warnings": [[code, words, remedy]...], "reasons": [code...]}, each row
//   [index, photograph, findcircles status, radius, score status, score,
//    base, image bits, thumbnail bits, findcircles reason, score reason,
//    explanation, log lines (only when there are some)]
// where image k of a row is its base followed by endings[k], links percent-encoded,
// and bit k (1 close-up, 2 score square, 4 frame) says that it was written, or
// that it has a thumbnail; a reason is the number of its code in "reasons"; the
// explanation is 0, or the names in thumbs/ of the explain thumbnail, the
// explain document and the explain picture at full size ("" for one that is
// not there); a row with warnings is listed in "warned" by its index with
// the numbers of its codes in "warnings";
// and renders them 100 to a page into the table's body, failures first, with
// the reasons in words and codes; the column headers sort, the outcome and
// reason lists filter, and the reasons the rows failed for are counted above
// the table, each with what to do about it, once, as are the warnings, which
// filter too and show beside the reasons.
extern const char reportScript[];
extern const char reportScriptHash[];  // likewise of reportScript

}  // namespace inspect
