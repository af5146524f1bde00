/*
 * Turns summary rows into report rows and hands them to the report writer. The worker's thumbnail
 * call and the report at the end share one conversion, so both describe a photograph by the same
 * fields. The report call also rebuilds each row's output names to give its frame path. Failed
 * rows further get what their explain files in the output folder hold. Nothing is kept between
 * calls: the link between the two is the thumbnail files in the folder.
 */
#include "batch_report.h"

#include "explain_files.h"
#include "output_folder.h"
#include "output_names.h"
#include "report.h"
#include "usage_error.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace inspect {

namespace {

ReportRow reportRowOf(const SummaryRow& row) {
    ReportRow report;
    // Summary rows count from 0, report rows from 1: input position 0 is shown as 1.
    report.index = row.index + 1;
    report.photo = row.photo;
    report.findcirclesStatus = row.findcirclesStatus;
    report.radius = row.radius;
    report.scoreStatus = row.scoreStatus;
    report.score = row.score;
    report.written = row.written;
    report.findcirclesReason = reasonCode(row.findcirclesReason);
    report.scoreReason = reasonCode(row.scoreReason);
    report.warnings = row.warnings.codes();
    return report;
}

// A failed photograph's explain files, which the batch left beside the
// thumbnails, and the ratios its document shows rejected.
void addExplanation(ReportRow& report, const OutputNames& names, const std::string& outDir) {
    // With an error code is_regular_file does not throw: a file that cannot be looked at counts as
    // absent and its field stays empty.
    std::error_code error;
    const std::string thumbnail = explainThumbnailName(names);
    if (std::filesystem::is_regular_file(inFolder(outDir, thumbnail), error)) report.explainThumbnail = thumbnail;
    const std::string picture = explainPictureName(names);
    if (std::filesystem::is_regular_file(inFolder(outDir, picture), error)) report.explainPicture = picture;
    bool present = false;
    const std::string document = readWholeFile(inFolder(outDir, explainDocumentName(names)), &present);
    // Without the document the row keeps whichever pictures were found, but no causes, remedies or
    // ratios.
    if (!present) return;
    report.explainDocument = explainDocumentName(names);
    report.rejectedRatios = rejectedRatios(document);
    // "unreadable": "CAUSE", then each call's "remedy": "TEXT", findcircles'
    // first (explanation_json.cpp); causes and remedies hold no quotes.
    const auto textAfter = [&document](const std::string& key, std::size_t& at) {
        const std::size_t found = document.find(key, at);
        if (found == std::string::npos) return std::string();
        const std::size_t from = found + key.size();
        const std::size_t to = document.find('"', from);
        if (to == std::string::npos) return std::string();
        at = to;
        return document.substr(from, to - from);
    };
    std::size_t at = 0;
    report.unreadableCause = textAfter("\"unreadable\": \"", at);
    // Back to the start, so the remedies are found wherever "unreadable" stands in the document.
    at = 0;
    report.findcirclesRemedy = textAfter("\"remedy\": \"", at);
    // Carries on behind the first remedy; with only one in the document this stays empty.
    report.scoreRemedy = textAfter("\"remedy\": \"", at);
}

}  // namespace

void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir, const std::map<std::string, cv::Mat>& held) {
    makeThumbnails(reportRowOf(row), outDir, held);
}

std::string writeBatchReport(const std::vector<SummaryRow>& rows, std::size_t photoCount, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines,
                             unsigned jobs) {
    std::vector<ReportRow> reportRows;
    reportRows.reserve(rows.size());
    for (const SummaryRow& row : rows) {
        ReportRow report = reportRowOf(row);
        // The names take the 0-based row.index, not the report's 1-based one, and the whole
        // batch's count, so a shard's names come out as its batch made them.
        const OutputNames names = outputNames(row.photo, row.index, photoCount);
        // The frame path the batch gave findcircles, which its failure-log lines hold.
        report.framePath = inFolder(outDir, names.frame);
        if (!row.succeeded()) addExplanation(report, names, outDir);
        reportRows.push_back(std::move(report));
    }
    ReportSettings settings;
    settings.fileName = reportName;
    settings.jobs = jobs;
    const ReportOutcome outcome = writeReport(reportRows, outDir, failureLogLines, settings);
    // A report that cannot be written is told on stderr and by the empty path, not by an
    // exception.
    if (!outcome.written) {
        std::fprintf(stderr, "%s: batch: %s\n", programName, outcome.problem.c_str());
        return std::string();
    }
    return inFolder(outDir, reportName);
}

}  // namespace inspect
