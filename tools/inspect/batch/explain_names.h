// The names of the files a batch leaves beside the report's thumbnails for a
// photograph that failed (explain_files.h writes them): what --resume looks
// for before it keeps a failed row.
#pragma once

#include "output_names.h"
#include "summary_csv.h"

#include <string>
#include <vector>

namespace inspect {

// Their names inside the output folder.
std::string explainThumbnailName(const OutputNames& names);
std::string explainDocumentName(const OutputNames& names);
std::string explainPictureName(const OutputNames& names);

// The names of those a row that failed leaves when every write went through:
// none for a row whose worker was lost (crashed, time-limit), the document alone
// for a photograph that could not be read, all three otherwise.
std::vector<std::string> explainFilesOfRow(const SummaryRow& row, const OutputNames& names);

// All three, whichever a row leaves.
std::vector<std::string> explainFileNames(const OutputNames& names);

}  // namespace inspect
