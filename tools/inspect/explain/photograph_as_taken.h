// The photograph as it was taken, from what the searches of both calls keep of
// it, for explain's picture and document.
#pragma once

#include "quenlar_stages.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace inspect {

// The whole photograph the traces keep, or the flipped colour frame turned
// back with the margins put around it and what the calls drew on the frame
// (score's captions) undone. Empty when it could not be read.
cv::Mat photographAsTaken(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY);

// Its size, without making it; false when it could not be read.
bool photographSize(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, cv::Size& size);

// The mapping from the searched frame to the photograph for these traces.
quenlar::FrameGeometry frameGeometry(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY);

}  // namespace inspect
