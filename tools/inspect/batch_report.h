// The report a batch leaves in its output folder beside the summary.
#pragma once

#include "summary_csv.h"

#include <string>
#include <vector>

namespace inspect {

// Called once at the end of a batch with every row of the summary (input order),
// the output folder, the file name the report takes there ("report.html") and the
// lines the batch added to the failure log. Returns the path of the report it
// wrote, or "" when it wrote none.
std::string writeBatchReport(const std::vector<SummaryRow>& rows, const std::string& outDir,
                             const std::string& reportName, const std::vector<std::string>& failureLogLines);

}  // namespace inspect
