// The work a batch does on one photograph: both inspection calls, with the
// batch's settings and the photograph's own outputs and captions.
#pragma once

#include "quenlar.h"
#include "photograph_warnings.h"
#include "quenlar_stages.h"
#include "reason_code.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace inspect {

// What is the same for every photograph of a batch.
struct BatchSettings {
    std::string outDir;
    bool saveFrame = false;
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    std::int32_t halfSize = 500;  // of the close-up
    // Through the two exports bound by name, as a host calls them, rather than
    // the library's stages linked into the program.
    bool viaExports = false;
};

// One photograph of a batch.
struct PhotoJob {
    std::string photo;                              // the path as given
    std::size_t index = 0;                          // 0-based input position; the score caption is index + 1
    std::string caption1, caption2;                 // the close-up's captions
    std::string closeUpPath, framePath, scorePath;  // where its outputs go
};

struct PhotoRecords {
    InspectionResult found;   // of findcircles
    InspectionResult scored;  // of getscore
    // With one decode: the images whose files were written, as they were
    // written; through the exports, none.
    quenlar::WrittenImages images;
    // Why each call stopped, and how their searches went, with what shows the
    // photograph again (kept only where a call failed).
    Reason findcirclesReason = Reason::unreadable;
    Reason scoreReason = Reason::unreadable;
    quenlar::PairTrace trace;
    // What makes the row suspect, succeeded or not (photograph_warnings.h).
    PhotographWarnings warnings;
    WarningMeasures measures;
};

// Runs findcircles and getscore on the photograph, writing its outputs, and
// returns both records and reasons. By default the photograph is decoded,
// turned and searched once for both, and the two calls go on side by side,
// tracing their searches; with viaExports the two exports run one after the
// other, and then the program's own stages search the photograph again,
// writing nothing, to tell why one failed and what the warnings are. The records, reasons and every byte
// written are the same either way. Any path the outputs took before is already
// removed, so the three outputs are different files. The trace keeps the
// photograph only where a call failed.
PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job);

}  // namespace inspect
