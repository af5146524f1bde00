#include "batch_report.h"

#include "output_folder.h"
#include "output_names.h"
#include "report.h"
#include "usage_error.h"

#include <cstdio>
#include <map>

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
    return report;
}

}  // namespace

void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir,
                         const std::map<std::string, cv::Mat>& held) {
    makeThumbnails(reportRowOf(row), outDir, held);
}

std::string writeBatchReport(const std::vector<SummaryRow>& rows, std::size_t photoCount, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines) {
    std::vector<ReportRow> reportRows;
    reportRows.reserve(rows.size());
    for (const SummaryRow& row : rows) {
        ReportRow report = reportRowOf(row);
        // The frame path the batch gave findcircles, which its failure-log lines hold.
        report.framePath = inFolder(outDir, outputNames(row.photo, row.index, photoCount).frame);
        reportRows.push_back(std::move(report));
    }
    ReportSettings settings;
    settings.fileName = reportName;
    const ReportOutcome outcome = writeReport(reportRows, outDir, failureLogLines, settings);
    if (!outcome.written) {
        std::fprintf(stderr, "%s: batch: %s\n", programName, outcome.problem.c_str());
        return std::string();
    }
    return inFolder(outDir, reportName);
}

}  // namespace inspect
