// summary.csv: one row per photograph of a batch, in input order, with the
// columns photo, findcircles_status, radius, score_status, score, written (the
// files written into the output folder, separated by ';'), findcircles_reason
// and score_reason (reason_code.h), and warnings (photograph_warnings.h: codes
// separated by ';', empty for none). Summaries of release 1.2 end at
// score_reason and those of release 1.0 at written; they are read as well.
#pragma once

#include "output_names.h"
#include "warning_codes.h"
#include "reason_code.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

struct SummaryRow {
    std::size_t index = 0;  // 0-based input position (not a column)
    std::string photo;      // the path as given
    std::int32_t findcirclesStatus = -1;
    std::int32_t radius = -1;
    std::int32_t scoreStatus = -1;
    double score = -1.0;
    std::vector<std::string> written;  // file names inside the output folder
    Reason findcirclesReason = Reason::unreadable;
    Reason scoreReason = Reason::unreadable;
    PhotographWarnings warnings;

    bool succeeded() const { return findcirclesStatus == 1 && scoreStatus == 1; }
};

// The rows that did not succeed.
std::size_t failures(const std::vector<SummaryRow>& rows);

extern const char* const summaryHeader;  // the first line, with its line end

// One line of the summary, with its line end; without the reason columns (nor
// the warnings), the line a summary of release 1.0 holds.
std::string summaryLine(const SummaryRow& row, bool withReasons = true);

// The summary being written (SUMMARY.partial) takes its rows in the order the
// photographs finish, each with its 1-based input position in a first column
// of its own ("position"); a path may appear twice in a batch, the position
// never. The finished summary holds the same lines in input order, without it.
std::string partialHeader();
std::string partialLine(const SummaryRow& row);

// The whole summary of `rows`: the header and a line for each.
std::string summaryText(const std::vector<SummaryRow>& rows, bool withReasons = true);

// A row read back from a summary; `written` is left empty and the column kept as
// it stands, since only the photograph's own output names can tell where one
// name ends and the next begins (a name may hold ';').
struct ReadRow {
    SummaryRow row;
    std::string writtenColumn;
    // False for a row of a summary without the reason columns: its reasons
    // are then ok where its status is 1 and unknown (left unreadable) elsewhere.
    bool reasonsRead = true;
    // False for a row of a summary without the warnings column (release 1.2 and
    // earlier): its warnings are then `unchecked`.
    bool warningsRead = true;
    // The 1-based input position of a row of a partial summary that carries
    // it; 0 in a summary whose rows are in input order.
    std::size_t position = 0;
};

// The rows of a summary's text in file order, index unset; the text may also be
// a partial summary with positions (partialHeader), or one of release 1.2,
// whose partial summaries are in input order. A last row cut short
// (an interrupted write: no line end, an open quote) is left out. False, with
// `problem` set, when the text is not a summary: another header, a row of other
// columns, a reason or warning that is no code or that its status contradicts (ok with
// status -1, another with status 1), a row of a photograph whose worker was
// lost (crashed, time-limit) that is not so for both calls or that holds a
// radius, a score or files, a position that is no number from 1 on.
bool readSummary(const std::string& text, std::vector<ReadRow>& rows, std::string& problem);

// True when the row lists every output its reasons say its calls wrote: the
// close-up of a findcircles that succeeded, the score square of a getscore that
// did, and the frame, which findcircles saves after finding no circle, after an
// error once a circle was chosen (its square outside the frame, no close-up
// size), and with `saveFrame` after a failed retry or a success. A row that
// lacks one had a write fail without its call knowing it.
bool listsEveryOutput(const SummaryRow& row, const OutputNames& names, bool saveFrame);

// The names of `names` that the written column lists, in their order; false when
// the column is not such a list.
bool writtenFromColumn(const std::string& column, const OutputNames& names, std::vector<std::string>& written);

}  // namespace inspect
