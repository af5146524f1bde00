/*
 * Turns the batch's summary rows into report rows for the thumbnails and the report page. Both
 * entry points go through one conversion, so a photograph has the same number in both. For the
 * report, frame paths are matched to rows from the failure log before the page is written, and a
 * failed write ends as a message on standard error and an empty path.
 */
#include "batch_report.h"

#include "output_folder.h"
#include "report.h"
#include "usage_error.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>

namespace inspect {

namespace {

// The summary counts photographs from 0 and the report from 1, so index 6 becomes 7.
// findFramePaths relies on this shift to match the numbers in the log.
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

// findcircles logs the frame path it was given, OUTDIR/I-STEM-frame.png with I
// the photograph's 1-based input position, zero-padded. Gives each row the log
// line of that form that is its own, so the page shows it with the row, whether
// or not the frame could be saved.
void findFramePaths(std::vector<ReportRow>& rows, const std::string& outDir,
                    const std::vector<std::string>& failureLogLines) {
    // The map points into rows, so the vector must not grow or be reordered while the loop runs.
    std::map<std::size_t, ReportRow*> byIndex;
    for (ReportRow& row : rows) byIndex[row.index] = &row;
    const std::string folder = inFolder(outDir, "");
    const std::string ending = "-frame.png";
    for (const std::string& line : failureLogLines) {
        if (line.compare(0, folder.size(), folder) != 0) continue;
        const std::string name = line.substr(folder.size());
        const std::size_t dash = name.find('-');
        std::size_t index = 0;
        const char* const number = name.data();
        // With no dash the range is empty and from_chars reports an error, so the test below stops
        // before it computes number + dash.
        const auto [end, error] = std::from_chars(number, number + (dash == std::string::npos ? 0 : dash), index);
        if (error != std::errc() || end != number + dash) continue;
        const auto row = byIndex.find(index);
        if (row == byIndex.end()) continue;
        // For photo in/my-cat.jpg, the name 007-my-cat-frame.png splits at its first dash into 7
        // and my-cat-frame.png, which equals the stem plus the ending. Dashes within the stem
        // therefore do no harm.
        if (name.substr(dash + 1) == std::filesystem::path(row->second->photo).stem().string() + ending) {
            row->second->framePath = line;
        }
    }
}

}  // namespace

void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir,
                         const std::map<std::string, cv::Mat>& held) {
    makeThumbnails(reportRowOf(row), outDir, held);
}

std::string writeBatchReport(const std::vector<SummaryRow>& rows, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines) {
    std::vector<ReportRow> reportRows;
    reportRows.reserve(rows.size());
    for (const SummaryRow& row : rows) reportRows.push_back(reportRowOf(row));
    findFramePaths(reportRows, outDir, failureLogLines);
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
