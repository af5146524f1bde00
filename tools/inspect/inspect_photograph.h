// The work a batch does on one photograph: both inspection calls, with the
// batch's settings and the photograph's own outputs and captions.
#pragma once

#include "quenlar.h"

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
};

// One photograph of a batch.
struct PhotoJob {
    std::string photo;               // the path as given
    std::size_t index = 0;           // 0-based input position; the score caption is index + 1
    std::string caption1, caption2;  // the close-up's captions
    std::string closeUpPath, framePath, scorePath;  // where its outputs go
};

struct PhotoRecords {
    InspectionResult found;   // of findcircles
    InspectionResult scored;  // of getscore
};

// Runs findcircles and then getscore on the photograph, writing its outputs, and
// returns both records. Any path the outputs took before is already removed.
PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job);

}  // namespace inspect
