/*
 * Builds the batch's report page, one HTML string with its style, script and row data inside, and
 * writes it to the output folder. writeReport turns each ReportRow into a PageRow, makes the
 * thumbnails in parallel, hands the log lines to their rows and then lets page() put the text
 * together. That order matters, because the page data holds the thumbnail bits and log lines the
 * earlier steps fill in. Each row is a compact array read by position, with reasons and warnings
 * as numbers into lists that follow the rows. Failures come back in the ReportOutcome instead of
 * as exceptions derived from std::exception.
 */
#include "report.h"

#include "atomic_file.h"
#include "histogram.h"
#include "html_text.h"
#include "in_parallel.h"
#include "reason_words.h"
#include "output_endings.h"
#include "quenlar_stages.h"
#include "report_assets.h"
#include "thumbnails.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

namespace inspect {

namespace fs = std::filesystem;

namespace {

// The images of a row the page shows, by the ends of the names the batch gives
// them. A row's images share the rest of their name, its base, so the page data
// holds the base once per row and these ends once.
constexpr std::array<std::string_view, 3> imageEndings = {closeUpEnding, scoreEnding, frameEnding};

// What the page needs of one row beyond the ReportRow, which it points to and does not own: the
// caller's rows must outlive it. The bits follow the order of imageEndings, so `images` of 5 (1 +
// 4) means the first and third endings were written. A bit in `thumbnails` is set only where the
// same bit in `images` is.
struct PageRow {
    const ReportRow* row = nullptr;
    std::string base;                   // the images' names without their endings
    unsigned images = 0;                // bit k: the image ending in imageEndings[k] was written
    unsigned thumbnails = 0;            // bit k: and it has a thumbnail
    std::vector<std::size_t> logLines;  // indices into the log lines
    std::string image(std::size_t k) const { return base + std::string(imageEndings[k]); }
};

// Finds the row's images by the ends of its written names; the first match sets the base, and
// files with no known ending are passed over.
PageRow pageRow(const ReportRow& row) {
    PageRow entry;
    entry.row = &row;
    for (const std::string& name : row.written) {
        for (std::size_t k = 0; k < imageEndings.size(); ++k) {
            const std::string_view ending = imageEndings[k];
            // A name that is nothing but the ending is refused too, as it would leave an empty
            // base.
            if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) {
                continue;
            }
            const std::string_view base(name.data(), name.size() - ending.size());
            // Files of another base than the row's first image are none of its images.
            if (entry.images == 0) entry.base = base;
            if (entry.base == base) entry.images |= 1u << k;
        }
    }
    return entry;
}

// The row's thumbnails, made where missing or older than their image; from the
// image itself where the caller still holds it.
unsigned thumbnailsOf(const PageRow& entry, const std::string& outDir,
                      const std::map<std::string, cv::Mat>& held = {}) {
    // A thumbnail that cannot be made just leaves its bit clear; the others are still tried.
    // `held` is keyed by the image's full name, ending included.
    unsigned made = 0;
    for (std::size_t k = 0; k < imageEndings.size(); ++k) {
        if (!(entry.images & (1u << k))) continue;
        const std::string name = entry.image(k);
        const auto image = held.find(name);
        if (image != held.end() ? writeThumbnail(outDir, name, image->second) : ensureThumbnail(outDir, name)) {
            made |= 1u << k;
        }
    }
    return made;
}

// Makes the thumbnails the rows lack, on `jobs` threads.
void makeThumbnails(std::vector<PageRow>& rows, const std::string& outDir, unsigned jobs) {
    // hardware_concurrency may return 0 when it cannot tell, hence at least one thread.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    // Each call writes only the thumbnails field of its own row, so the rows need no lock.
    inParallel(rows.size(), jobs, [&](std::size_t i) { rows[i].thumbnails = thumbnailsOf(rows[i], outDir); });
}

// Gives each log line to the row whose frame path it holds: findcircles logs
// the path of the frame it saves after an error.
std::vector<bool> attachLogLines(std::vector<PageRow>& rows, const std::vector<std::string>& logLines) {
    // The keys are views into the rows' frame paths, which stay in place while the map is in use.
    std::map<std::string_view, std::size_t> rowOfFrame;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Without this test an empty log line would go to a row that has no frame. When two rows
        // share a path, emplace keeps the first.
        if (!rows[i].row->framePath.empty()) rowOfFrame.emplace(rows[i].row->framePath, i);
    }
    std::vector<bool> attached(logLines.size(), false);
    for (std::size_t line = 0; line < logLines.size(); ++line) {
        // The whole line must equal the path; a line with more text around it stays unattached and
        // is counted as such on the page.
        const auto found = rowOfFrame.find(logLines[line]);
        if (found == rowOfFrame.end()) continue;
        rows[found->second].logLines.push_back(line);
        attached[line] = true;
    }
    return attached;
}

// The shortest text that reads back as the same double.
std::string exactNumber(double value) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) return "null";
    // The shortest form of a double takes at most 24 characters, so the buffer holds it.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The reason codes of a batch's rows, numbered as the page data gives them.
class ReasonCodes {
public:
    // Numbers codes by first appearance: asked for A, B, A it returns 0, 1, 0. The size is read
    // before the push, so a new code's number is its place in `codes_`. An empty code gets a
    // number like any other.
    std::size_t number(const std::string& code) {
        const auto [at, added] = numbers_.emplace(code, codes_.size());
        if (added) codes_.push_back(code);
        return at->second;
    }
    // Complete only once every row has been appended, which is why the page writes these lists
    // after the rows.
    const std::vector<std::string>& codes() const { return codes_; }

private:
    std::map<std::string, std::size_t> numbers_;
    std::vector<std::string> codes_;
};

// Appends one row as an array without keys: index, photograph, findcircles status, radius, score
// status, score, base, image bits, thumbnail bits, the two reason numbers, the explain files, then
// log lines and cause where there are any. The position is the only meaning an element has, so a
// change here must be matched by the page's script, and for the first six by the column numbers of
// the table's headers.
void appendRowData(std::string& data, const PageRow& entry, const std::vector<std::string>& logLines,
                   ReasonCodes& reasons) {
    const ReportRow& row = *entry.row;
    data += '[';
    data += std::to_string(row.index);
    data += ',';
    // displayText goes first: the name is arbitrary bytes, and scriptJsonString expects UTF-8.
    data += scriptJsonString(displayText(row.photo));
    data += ',' + std::to_string(row.findcirclesStatus) + ',' + std::to_string(row.radius) + ',' +
            std::to_string(row.scoreStatus) + ',' + exactNumber(row.score) + ",\"";
    data += percentEncoded(entry.base);  // nothing in it to escape
    data += "\"," + std::to_string(entry.images) + ',' + std::to_string(entry.thumbnails);
    data += ',' + std::to_string(reasons.number(row.findcirclesReason)) + ',' +
            std::to_string(reasons.number(row.scoreReason)) + ',';
    // The 0 keeps the place, so that what follows stays at the same position in every row.
    if (row.explainThumbnail.empty() && row.explainDocument.empty()) {
        data += '0';
    } else {
        // Both lie in the thumbnails' folder: the names inside it.
        const auto inThumbnails = [](const std::string& file) {
            // An absent file becomes "", so the array keeps its three places.
            return file.empty() ? std::string() : percentEncoded(fs::path(file).filename().string());
        };
        data += "[\"" + inThumbnails(row.explainThumbnail) + "\",\"" + inThumbnails(row.explainDocument) + "\",\"" +
                inThumbnails(row.explainPicture) + "\"]";
    }
    // The tail is optional. A row with log lines and a cause ends in both, one with a cause alone
    // ends in 0 and the cause, and one with neither stops after the explain files.
    if (!entry.logLines.empty()) {
        data += ",[";
        for (std::size_t i = 0; i < entry.logLines.size(); ++i) {
            if (i) data += ',';
            data += scriptJsonString(displayText(logLines[entry.logLines[i]]));
        }
        data += ']';
    } else if (!row.unreadableCause.empty()) {
        data += ",0";  // no log lines, before the cause
    }
    if (!row.unreadableCause.empty()) data += ',' + scriptJsonString(row.unreadableCause);
    data += ']';
}

// Ratios lie in 0 to 1: 40 bins of 0.025 over all of it, so that the accepted
// band stands where it is whatever the ratios are.
Histogram ratioHistogram(const std::vector<double>& ratios) {
    Histogram histogram;
    // Empty counts make histogramSvg print "none" instead of 40 empty bins.
    if (ratios.empty()) return histogram;
    histogram.start = 0;
    histogram.width = 0.025;
    histogram.counts.assign(40, 0);
    for (const double ratio : ratios) {
        if (!std::isfinite(ratio)) continue;
        // 0.43 / 0.025 = 17.2 goes to bin 17. A ratio of exactly 1 gives 40, one past the end, and
        // the min below puts it into bin 39.
        const double bin = std::floor(std::clamp(ratio, 0.0, 1.0) / histogram.width);
        ++histogram.counts[std::min<std::size_t>(static_cast<std::size_t>(bin), histogram.counts.size() - 1)];
    }
    return histogram;
}

// Only 1 takes the singular: "0 discs", "1 disc", "2 discs".
std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The page names no folder, so the same batch makes the same page wherever its
// output folder is (a resumed run and an uninterrupted one in another folder too).
std::string page(const std::vector<PageRow>& rows, const std::vector<std::string>& logLines,
                 const std::vector<bool>& attached) {
    // A row that failed at both steps adds one to each of the three counts, so the close-up and
    // score failures may add up to more than `failed`.
    std::size_t failed = 0, closeUpFailed = 0, scoreFailed = 0;
    std::vector<double> scores, radii, ratios;
    std::size_t photographsRejected = 0;
    for (const PageRow& entry : rows) {
        const ReportRow& row = *entry.row;
        // Any status but 1 is a failure; the comparison adds 0 or 1.
        closeUpFailed += row.findcirclesStatus != 1;
        scoreFailed += row.scoreStatus != 1;
        failed += row.findcirclesStatus != 1 || row.scoreStatus != 1;
        if (row.scoreStatus == 1) scores.push_back(row.score);
        // Asks for a radius, not for success: a row whose score failed still adds its disc.
        if (row.radius > 0) radii.push_back(row.radius);
        ratios.insert(ratios.end(), row.rejectedRatios.begin(), row.rejectedRatios.end());
        photographsRejected += !row.rejectedRatios.empty();
    }
    std::string html;
    // Only an estimate that saves regrowing the string: 1000 rows reserve 164096 bytes.
    html.reserve(4096 + rows.size() * 160);
    // With default-src 'none' the browser applies the inline style and runs the inline script only
    // if their hashes match. The hashes cover every byte between the tags, so reportStyle and
    // reportScript must go in with nothing added, not even a line break.
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; style-src '" +
            std::string(reportStyleHash) + "'; script-src '" + reportScriptHash +
            "'; base-uri 'none'; form-action 'none'\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Batch report: " +
            plural(rows.size(), "photograph", "photographs") + ", " + std::to_string(failed) +
            " failed</title>\n<style>" + reportStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>Batch report</h1>\n<p class=\"totals\">" + plural(rows.size(), "photograph", "photographs") + ": " +
            std::to_string(rows.size() - failed) + " succeeded, <span" + (failed ? " class=\"bad\"" : "") + ">" +
            std::to_string(failed) + " failed</span> (close-up failed " + std::to_string(closeUpFailed) +
            ", score failed " + std::to_string(scoreFailed) +
            "). Every row is in <a href=\"summary.csv\">summary.csv</a>.</p>\n";

    // Scores and radii get widths from their own spread; the ratios use the fixed bins of
    // ratioHistogram.
    html += "<div class=\"histograms\">\n<figure><figcaption>Scores of " +
            plural(scores.size(), "photograph", "photographs") + "</figcaption>" +
            histogramSvg(histogramOf(scores, false), "Histogram of the scores", "", false) +
            "</figure>\n<figure><figcaption>Radii of " + plural(radii.size(), "disc", "discs") + "</figcaption>" +
            histogramSvg(histogramOf(radii, true), "Histogram of the disc radii", "px", true) + "</figure>\n" +
            "<figure id=\"rejected-ratios\"><figcaption>White-pixel ratios of " +
            plural(ratios.size(), "rejected square", "rejected squares") + " in " +
            plural(photographsRejected, "photograph", "photographs") + "</figcaption>" +
            histogramSvg(ratioHistogram(ratios), "Histogram of the white-pixel ratios of rejected discs", "", false,
                         {quenlar::acceptedRatios.from, quenlar::acceptedRatios.to, "accepted"}) +
            "</figure>\n</div>\n<p id=\"reasons\"></p>\n<dl id=\"remedies\"></dl>\n<p id=\"warnings\"></p>\n";

    // Lines that went to no row; they still appear in the full log below, which lists attached
    // lines as well.
    const std::size_t unattached = static_cast<std::size_t>(std::count(attached.begin(), attached.end(), false));
    if (logLines.empty()) {
        html += "<p id=\"failure-log\">Failure log: no lines added by this batch.</p>\n";
    } else {
        // Up to 50 lines are shown unfolded; from 51 on the reader opens the list.
        html += "<details id=\"failure-log\"" + std::string(logLines.size() <= 50 ? " open" : "") +
                "><summary>Failure log: " + plural(logLines.size(), "line", "lines") + " added by this batch";
        if (unattached) html += " (" + std::to_string(unattached) + " holding no frame path of this batch)";
        html += "</summary>\n<pre>";
        // Bytes are made into valid UTF-8 first and escaped second, so that the markup characters
        // displayText leaves in place are escaped too.
        for (const std::string& line : logLines) html += htmlEscaped(displayText(line)) + "\n";
        html += "</pre></details>\n";
    }

    html +=
        "<section id=\"photographs\">\n<h2>Photographs, failures first</h2>\n<div class=\"controls\">"
        "<label>Show <select id=\"outcome\"><option value=\"all\">all</option><option value=\"failed\">failures</option>"
        "<option value=\"succeeded\">successes</option><option value=\"clean\">successes without warnings</option>"
        "<option value=\"warned\">successes with warnings</option><option value=\"closeup\">close-up failed</option>"
        "<option value=\"score\">score failed</option></select></label>"
        "<label>Reason <select id=\"reason\"><option value=\"\">any</option></select></label>"
        "<label>Warning <select id=\"warning\"><option value=\"\">any</option></select></label>"
        "<span class=\"pager\"><button id=\"previous\" type=\"button\">\u2039 previous</button>"
        "<span id=\"position\"></span><button id=\"next\" type=\"button\">next \u203a</button></span>"
        "</div>\n<table>\n<thead><tr>";
    // The numbers are the positions of the values in appendRowData's array; -1 marks a column that
    // gets a plain title without a button.
    const std::pair<const char*, int> headers[] = {{"#", 0},
                                                   {"photograph", 1},
                                                   {"findcircles", 2},
                                                   {"radius", 3},
                                                   {"score status", 4},
                                                   {"score", 5},
                                                   {"reason", -1},
                                                   {"close-up", -1},
                                                   {"score square", -1},
                                                   {"frame or, when failed, explain picture", -1},
                                                   {"failure log", -1}};
    for (const auto& [title, column] : headers) {
        if (column < 0) {
            // Headers stay on one line; the long one wraps between its words.
            const bool wraps = std::string(title).find(' ', 14) != std::string::npos;
            // Looks for a space at position 14 or later. Only the title of the frame column has
            // one; the others are shorter than that, and find then returns npos.
            html += std::string(wraps ? "<th class=\"wraps\">" : "<th>") + title + "</th>";
        } else {
            html += "<th data-column=\"" + std::to_string(column) + "\"><button type=\"button\">" + title +
                    "</button></th>";
        }
    }
    html += "</tr></thead>\n<tbody></tbody>\n</table>\n"
            "<noscript><p>The table needs JavaScript; summary.csv holds every row.</p></noscript>\n</section>\n";

    // A script element of type application/json is data the browser does not run. scriptJsonString
    // keeps the strings in it from ending the element.
    html += "<script type=\"application/json\" id=\"rows-data\">{\"endings\":[";
    for (std::size_t k = 0; k < imageEndings.size(); ++k) {
        // Encoded as the bases are, so that a base and an ending joined together form a link.
        html += (k ? "," : "") + scriptJsonString(percentEncoded(imageEndings[k]));
    }
    html += "],\n\"rows\":[";
    // One numbering for the whole page, shared by the findcircles and score reasons of all rows.
    ReasonCodes reasons;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) html += ",\n";
        appendRowData(html, rows[i], logLines, reasons);
    }
    // The rows with warnings, by their index: [index, warning number...].
    html += "],\n\"warned\":[";
    // Numbered apart from the reasons: warning 0 and reason 0 are different codes.
    ReasonCodes warnings;
    // Rows without warnings are skipped, so the loop's position cannot tell whether a comma is
    // due.
    bool first = true;
    for (const PageRow& entry : rows) {
        if (entry.row->warnings.empty()) continue;
        html += std::string(first ? "" : ",") + "[" + std::to_string(entry.row->index);
        for (const std::string& code : entry.row->warnings) html += "," + std::to_string(warnings.number(code));
        html += "]";
        first = false;
    }
    // Each failed row's remedies for what its searches saw: [index, findcircles', score's].
    html += "],\n\"remedies\":[";
    first = true;
    for (const PageRow& entry : rows) {
        const ReportRow& row = *entry.row;
        // One remedy is enough for an entry; the other then goes in as an empty string, keeping
        // the three places.
        if (row.findcirclesRemedy.empty() && row.scoreRemedy.empty()) continue;
        html += std::string(first ? "" : ",") + "[" + std::to_string(row.index) + "," +
                scriptJsonString(row.findcirclesRemedy) + "," + scriptJsonString(row.scoreRemedy) + "]";
        first = false;
    }
    html += "],\n\"warnings\":[";
    for (std::size_t i = 0; i < warnings.codes().size(); ++i) {
        // Each entry is the code, its words and its remedy, at the place its number names. A code
        // without words is shown as itself, and a missing remedy becomes "".
        const ReasonWords words = warningWords(warnings.codes()[i]);
        html += (i ? "," : "") + std::string("[") + scriptJsonString(warnings.codes()[i]) + "," +
                scriptJsonString(words.words ? words.words : warnings.codes()[i]) + "," +
                scriptJsonString(words.remedy ? words.remedy : "") + "]";
    }
    html += "],\n\"reasons\":[";
    // Written in the order of the numbers, as are the words below: entry n of both lists belongs
    // to the reason numbered n in the rows.
    for (std::size_t i = 0; i < reasons.codes().size(); ++i) {
        html += (i ? "," : "") + scriptJsonString(reasons.codes()[i]);
    }
    // Each code's words and what to do about it, as reason_words.cpp gives them.
    html += "],\n\"words\":[";
    for (std::size_t i = 0; i < reasons.codes().size(); ++i) {
        const ReasonWords words = reasonWords(reasons.codes()[i]);
        html += (i ? "," : "") + std::string("[") + scriptJsonString(words.words ? words.words : reasons.codes()[i]) +
                "," + scriptJsonString(words.remedy ? words.remedy : "") + "]";
    }
    // An inline script runs as soon as it is parsed, so it stands last, when the table, the
    // controls and the data are already in the document.
    html += "]}</script>\n<script>" + std::string(reportScript) + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace

// For a caller that has one row and perhaps its images still in memory. The bits are dropped:
// writeReport finds out again which thumbnails there are, through ensureThumbnail.
void makeThumbnails(const ReportRow& row, const std::string& outDir, const std::map<std::string, cv::Mat>& held) {
    thumbnailsOf(pageRow(row), outDir, held);
}

// The path is set before anything can fail, so the caller has it on failure too; `written` becomes
// true only after the file is in place, and otherwise `problem` says why.
ReportOutcome writeReport(const std::vector<ReportRow>& rows, const std::string& outDir,
                          const std::vector<std::string>& logLines, const ReportSettings& settings) {
    ReportOutcome outcome;
    outcome.path = (fs::path(outDir) / settings.fileName).string();
    try {
        std::vector<PageRow> entries;
        entries.reserve(rows.size());
        // By reference, because pageRow keeps the row's address: a copy made by the loop would be
        // gone after its turn.
        for (const ReportRow& row : rows) entries.push_back(pageRow(row));
        makeThumbnails(entries, outDir, settings.jobs);
        for (const PageRow& entry : entries) {
            for (std::size_t k = 0; k < imageEndings.size(); ++k) {
                // An image that was written but has no thumbnail counts as noThumbnail; one that
                // was not written counts as neither.
                if (entry.thumbnails & (1u << k)) {
                    ++outcome.thumbnails;
                } else if (entry.images & (1u << k)) {
                    ++outcome.noThumbnail;
                }
            }
        }
        // Fills the entries' log lines, so it must run before page() reads them.
        const std::vector<bool> attached = attachLogLines(entries, logLines);
        std::string problem;
        if (!writeFileAtomically(outcome.path, page(entries, logLines, attached), Flush::none, problem)) {
            outcome.problem = "cannot write " + outcome.path;
            return outcome;
        }
        outcome.written = true;
    } catch (const std::exception& error) {
        // An exception from any step ends up here, so a failed report does not by itself end the
        // caller's batch.
        outcome.problem = std::string("cannot make the report: ") + error.what();
    }
    return outcome;
}

}  // namespace inspect
