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
    report.index = row.index + 1;
    report.photo = row.photo;
    report.findcirclesStatus = row.findcirclesStatus;
    report.radius = row.radius;
    report.scoreStatus = row.scoreStatus;
    report.score = row.score;
    report.written = row.written;
    report.findcirclesReason = reasonCode(row.findcirclesReason);
    report.scoreReason = reasonCode(row.scoreReason);
    return report;
}

// A failed photograph's explain files, which the batch left beside the
// thumbnails, and the ratios its document shows rejected.
void addExplanation(ReportRow& report, const OutputNames& names, const std::string& outDir) {
    std::error_code error;
    const std::string thumbnail = explainThumbnailName(names);
    if (std::filesystem::is_regular_file(inFolder(outDir, thumbnail), error)) report.explainThumbnail = thumbnail;
    const std::string picture = explainPictureName(names);
    if (std::filesystem::is_regular_file(inFolder(outDir, picture), error)) report.explainPicture = picture;
    bool present = false;
    const std::string document = readWholeFile(inFolder(outDir, explainDocumentName(names)), &present);
    if (!present) return;
    report.explainDocument = explainDocumentName(names);
    report.rejectedRatios = rejectedRatios(document);
    // "unreadable": "CAUSE" (explanation_json.cpp); the causes hold no quotes.
    static const std::string causeKey = "\"unreadable\": \"";
    const std::size_t cause = document.find(causeKey);
    if (cause != std::string::npos) {
        const std::size_t from = cause + causeKey.size();
        const std::size_t to = document.find('"', from);
        if (to != std::string::npos) report.unreadableCause = document.substr(from, to - from);
    }
}

}  // namespace

void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir,
                         const std::map<std::string, cv::Mat>& held) {
    makeThumbnails(reportRowOf(row), outDir, held);
}

std::string writeBatchReport(const std::vector<SummaryRow>& rows, std::size_t photoCount, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines, unsigned jobs) {
    std::vector<ReportRow> reportRows;
    reportRows.reserve(rows.size());
    for (const SummaryRow& row : rows) {
        ReportRow report = reportRowOf(row);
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
    if (!outcome.written) {
        std::fprintf(stderr, "%s: batch: %s\n", programName, outcome.problem.c_str());
        return std::string();
    }
    return inFolder(outDir, reportName);
}

}  // namespace inspect
