// One photograph of a batch done in a worker: its outputs, explain files and
// thumbnails written, and its summary row.
#pragma once

#include "inspect_photograph.h"
#include "summary_csv.h"

#include <cstddef>
#include <string>

namespace inspect {

// Inspects the photograph at input position `index` of a batch of `photoCount`
// with the close-up's captions given, and gives its summary row. What a
// previous run wrote of it is removed first, so that what exists afterwards was
// written now. A photograph that failed leaves its explain files
// (explain_files.h); every image written leaves its thumbnail.
SummaryRow photographRow(const BatchSettings& settings, const std::string& photo, std::size_t index,
                         std::size_t photoCount, const std::string& caption1, const std::string& caption2);

// The row of a photograph whose worker ended before it was done: both calls
// failed for `reason`, nothing written.
SummaryRow lostRow(const std::string& photo, std::size_t index, Reason reason);

// Removes every file a batch writes for the photograph (its outputs, explain
// files and thumbnails) and the temporary files of writes of them that stopped
// short: a photograph is done whole or leaves nothing.
void removePhotographFiles(const std::string& outDir, const OutputNames& names);

}  // namespace inspect
