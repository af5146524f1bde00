// The report a batch leaves in its output folder beside the summary: report.html
// (report.h) over the summary's rows, and the thumbnails it shows.
#pragma once

#include "summary_csv.h"

#include <string>
#include <vector>

namespace inspect {

// For a worker, once a photograph's files are written: the thumbnails of its
// close-up, score square and frame, so that writeBatchReport finds them made.
void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir);

// Called once at the end of a batch with every row of the summary (input order),
// the output folder, the file name the report takes there ("report.html") and the
// lines the batch added to the failure log. Returns the path of the report it
// wrote, or "" when it wrote none (having said why on stderr).
std::string writeBatchReport(const std::vector<SummaryRow>& rows, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines);

}  // namespace inspect
