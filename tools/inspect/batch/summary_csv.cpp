/*
 * Writes a batch's rows as CSV and reads them back, from finished summaries and from partial ones
 * cut off while being written. summaryLine makes one record; summaryText puts a header over many,
 * while partialHeader and partialLine add the input position in front. readSummary picks the
 * layout by the header, splits the text with nextRecord and checks each record, stopping at the
 * first bad one. It keeps the written column as text, since the output names depend on the
 * photograph's position and the total; writtenFromColumn turns it into names afterwards.
 */
#include "summary_csv.h"

#include "json.h"
#include "number_from_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace inspect {

// The order here is the order summaryLine writes and the field numbers readSummary uses, so the
// three change together. The line end belongs to the header: a match means the whole line is
// there.
const char* const summaryHeader =
    "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason,warnings\n";

namespace {

// The first column of a partial summary that takes its rows as they finish.
const std::string positionColumn = "position,";

// The header of the summaries of release 1.2, which end at the reasons, and of
// release 1.0, which end at the written column.
const char* const headerWithoutWarnings =
    "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason\n";

// The header of the summaries of release 1.0, which end at the written
// column.
const char* const headerWithoutReasons = "photo,findcircles_status,radius,score_status,score,written\n";

// Quotes only where a comma, quote or line break would be misread, and doubles the quotes inside:
// a,"b becomes "a,""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

// One record starting at `at`: its fields, and `at` moved past its line end.
// False when the text ends before the record does.
bool nextRecord(const std::string& text, std::size_t& at, std::vector<std::string>& fields) {
    // Starts with one empty field, so even a blank line gives a record with a field 0 to look at.
    fields.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, commas and line ends are text, so a record may span lines. A doubled
        // quote stands for one, and a single quote ends the quoting.
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            // The position moves only when the record's line end is reached; a record cut short
            // leaves it where it was.
            at = i + 1;
            return true;
        } else {
            fields.back() += c;
        }
    }
    return false;
}

// A reason column: one of the codes, and ok exactly when the call's status is 1.
bool parseReason(const std::string& text, std::int32_t status, Reason& reason) {
    // Both tests must agree: completed with status 0 is refused, and so is status 1 with any other
    // reason.
    return reasonFromCode(text, reason) && (reason == Reason::completed) == (status == 1);
}

bool lostByItsWorker(Reason reason) { return reason == Reason::crashed || reason == Reason::timeLimit; }

// A row whose worker was lost (crashed, time-limit) is that for both calls,
// with nothing found and nothing written.
bool consistentIfLost(const SummaryRow& row, const std::string& written) {
    if (!lostByItsWorker(row.findcirclesReason) && !lostByItsWorker(row.scoreReason)) return true;
    return row.findcirclesReason == row.scoreReason && row.findcirclesStatus == -1 && row.scoreStatus == -1 &&
           row.radius == -1 && row.score == -1.0 && written.empty();
}

bool parseScore(const std::string& text, double& value) {
    if (text == "null") {
        // NaN stands for a score written as null, which is thus a valid field and not a parse
        // failure.
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return numberFromText(text, value);
}

}  // namespace

std::size_t failures(const std::vector<SummaryRow>& rows) {
    std::size_t failed = 0;
    for (const SummaryRow& row : rows) failed += row.succeeded() ? 0 : 1;
    return failed;
}

// The reasons and warnings go together: a line has nine columns, or six without reasons. The
// eight-column layout is only read.
std::string summaryLine(const SummaryRow& row, bool withReasons) {
    std::string line = csvField(row.photo) + ',' + std::to_string(row.findcirclesStatus) + ',' +
                       std::to_string(row.radius) + ',' + std::to_string(row.scoreStatus) + ',' +
                       formatReal(row.score) + ',' + csvField(joined(row.written, ";"));
    if (withReasons) {
        line += std::string(",") + reasonCode(row.findcirclesReason) + ',' + reasonCode(row.scoreReason) + ',' +
                warningsColumn(row.warnings);
    }
    return line + '\n';
}

std::string partialHeader() { return positionColumn + summaryHeader; }

// The index counts from 0 and the written position from 1, so readSummary can refuse 0 as no
// position.
std::string partialLine(const SummaryRow& row) { return std::to_string(row.index + 1) + ',' + summaryLine(row); }

// Tells whether a row lists the outputs its reasons call for. A completed search needs the
// close-up, and the frame only with saveFrame; noCircle, squareOutside and sizeInvalid need the
// frame whatever saveFrame says. Extra names in the list do not matter.
bool listsEveryOutput(const SummaryRow& row, const OutputNames& names, bool saveFrame) {
    const auto lists = [&](const std::string& name) {
        return std::find(row.written.begin(), row.written.end(), name) != row.written.end();
    };
    bool frame = false;
    switch (row.findcirclesReason) {
        case Reason::completed:
            if (!lists(names.closeUp)) return false;
            frame = saveFrame;
            break;
        case Reason::noCircle:
        case Reason::squareOutside:
        case Reason::sizeInvalid: frame = true; break;
        case Reason::retryNoCircle:
        case Reason::retryRejected: frame = saveFrame; break;
        default: break;
    }
    if (frame && !lists(names.frame)) return false;
    // The score file is asked for by the score's own reason, whatever the search ended with.
    return row.scoreReason != Reason::completed || lists(names.score);
}

std::string summaryText(const std::vector<SummaryRow>& rows, bool withReasons) {
    std::string text = withReasons ? summaryHeader : headerWithoutReasons;
    for (const SummaryRow& row : rows) text += summaryLine(row, withReasons);
    return text;
}

bool readSummary(const std::string& text, std::vector<ReadRow>& rows, std::string& problem) {
    rows.clear();
    // This release's header, then the earlier ones: each a column shorter. A
    // partial summary with positions is of this release.
    const bool positioned = text.compare(0, positionColumn.size(), positionColumn) == 0;
    std::vector<std::string> headers{positioned ? partialHeader() : std::string(summaryHeader)};
    if (!positioned) headers.insert(headers.end(), {headerWithoutWarnings, headerWithoutReasons});
    std::string header;
    for (const std::string& candidate : headers) {
        if (text.compare(0, candidate.size(), candidate) == 0) {
            header = candidate;
            break;
        }
    }
    if (header.empty()) {
        // A header cut short is an interrupted start: no rows yet.
        for (const std::string& candidate : headers) {
            // Empty text is the start of any header, so an empty file reads as a summary with no
            // rows.
            if (candidate.compare(0, text.size(), text) == 0) return true;
        }
        problem = "its first line is not the summary's header";
        return false;
    }
    const bool withReasons = header != headerWithoutReasons;
    // The front of the list is the current layout, with or without positions. The column count
    // below leaves out the position, which is erased from the fields before they are counted.
    const bool withWarnings = header == headers.front();
    const std::size_t columns = withWarnings ? 9 : withReasons ? 8 : 6;
    std::size_t at = header.size();
    std::vector<std::string> fields;
    // A last record without its line end stops the loop and is dropped without a problem being
    // reported, so a caller that needs a full summary must count the rows.
    while (nextRecord(text, at, fields)) {
        ReadRow read;
        SummaryRow& row = read.row;
        if (positioned) {
            if (!numberFromText(fields[0], read.position) || read.position == 0) {
                problem = "row " + std::to_string(rows.size() + 1) + " has no input position";
                return false;
            }
            fields.erase(fields.begin());
        }
        // The column count is tested first, since the tests after it index the fields; fields 6 to
        // 8 are looked at only in layouts that have them.
        if (fields.size() != columns || !numberFromText(fields[1], row.findcirclesStatus) ||
            !numberFromText(fields[2], row.radius) || !numberFromText(fields[3], row.scoreStatus) ||
            !parseScore(fields[4], row.score) ||
            (withReasons &&
             (!parseReason(fields[6], row.findcirclesStatus, row.findcirclesReason) ||
              !parseReason(fields[7], row.scoreStatus, row.scoreReason) || !consistentIfLost(row, fields[5]))) ||
            (withWarnings && !warningsFromColumn(fields[8], row.warnings))) {
            problem = "row " + std::to_string(rows.size() + 1) + " is not a summary row";
            return false;
        }
        // A status of 1 is enough to know the call completed. For other statuses the reason stays
        // at its default, and reasonsRead tells the caller not to rely on it.
        if (!withReasons) {
            read.reasonsRead = false;
            if (row.findcirclesStatus == 1) row.findcirclesReason = Reason::completed;
            if (row.scoreStatus == 1) row.scoreReason = Reason::completed;
        }
        if (!withWarnings) {
            read.warningsRead = false;
            row.warnings.unchecked = true;
        }
        row.photo = fields[0];
        read.writtenColumn = fields[5];
        rows.push_back(std::move(read));
    }
    return true;
}

// Compares whole lists instead of splitting at ";", so a name that itself contains ";" is still
// recognised. Subset 5, binary 101, lists the first and third names; subset 0 matches an empty
// column. A list in another order or with a foreign name gives false and leaves `written` as it
// was.
bool writtenFromColumn(const std::string& column, const OutputNames& names, std::vector<std::string>& written) {
    const auto all = names.all();
    // Every subset of the three names, in their order; the one whose list is the column.
    for (unsigned subset = 0; subset < 8; ++subset) {
        std::vector<std::string> listed;
        for (unsigned k = 0; k < 3; ++k) {
            if (subset & (1u << k)) listed.push_back(*all[k]);
        }
        if (joined(listed, ";") == column) {
            written = listed;
            return true;
        }
    }
    return false;
}

}  // namespace inspect
