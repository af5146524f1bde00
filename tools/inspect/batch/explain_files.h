// What a batch leaves beside the report's thumbnails for each photograph that
// failed, so that the report can show why without decoding the photograph
// again: thumbs/I-STEM-explain.jpg, the explain picture at thumbnail size, and
// thumbs/I-STEM-explain.png, the same at the photograph's own size, with its
// caption (both when the photograph could be read), and
// thumbs/I-STEM-explain.json, the document explain prints for it.
#pragma once

#include "explain_names.h"
#include "output_names.h"
#include "photograph_warnings.h"
#include "quenlar_stages.h"
#include "summary_csv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

// Writes them from the traces and the photograph they hold, with the row's
// warnings; a file that cannot be written is left out, as a thumbnail that
// cannot be made is.
void writeExplainFiles(const std::string& outDir, const OutputNames& names, const std::string& photo,
                       std::int32_t cropX, std::int32_t cropY, const quenlar::PairTrace& traces,
                       const PhotographWarnings& warnings, const WarningMeasures& measures);

// Removes them, before a photograph is done again.
void removeExplainFiles(const std::string& outDir, const OutputNames& names);

// Copies those that are in `from` into `to`.
void copyExplainFiles(const std::string& from, const std::string& to, const OutputNames& names);

// The white-pixel ratios of the squares an explain document shows rejected, in
// its order (each call's searches); none for a text that is no such document.
std::vector<double> rejectedRatios(const std::string& document);

}  // namespace inspect
