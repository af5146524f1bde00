// The report a batch leaves in its output folder beside the summary: report.html
// (report.h) over the summary's rows, and the thumbnails it shows.
#pragma once

#include "summary_csv.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace inspect {

// For a worker, once a photograph's files are written: the thumbnails of its
// close-up, score square and frame, so that writeBatchReport finds them made;
// from `held` (images by file name, with the pixels their files read back as)
// where given, else from the files.
void makeBatchThumbnails(const SummaryRow& row, const std::string& outDir,
                         const std::map<std::string, cv::Mat>& held = {});

// Called once at the end of every batch, after the summary is in place, and by
// merge for the merged batch:
//   rows             every row of the summary, in input order; `written` names
//                    files inside `outDir`, `index` is the input position (a
//                    shard's rows are every N-th of the batch)
//   photoCount       the photographs of the whole batch, which the output names
//                    are numbered by
//   outDir           the output folder
//   reportName       the file name the report takes there: "report.html", or
//                    "report-K-of-N.html" for shard K of N
//   failureLogLines  the lines this run added to the failure log "D:/1.log"
//                    (none for merge; a resumed run gives only its own)
//   jobs             threads making the thumbnails still missing (0: one per
//                    processor)
// Returns the path of the report written (printed at the end of the batch and in
// its JSON line), or "" when it wrote none.
std::string writeBatchReport(const std::vector<SummaryRow>& rows, std::size_t photoCount, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines,
                             unsigned jobs = 0);

}  // namespace inspect
