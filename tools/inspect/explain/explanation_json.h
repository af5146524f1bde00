// The JSON document explain prints: for findcircles and for score, every search
// in the order it ran (the smoothed frame, then the binarised one), each with
// every circle found, the circle chosen, its disc square and the square's
// white-pixel ratio and acceptance, then the call's reason and radius. All
// coordinates are the photograph's own pixels.
#pragma once

#include "diagnostics.h"
#include "quenlar_stages.h"

#include <cstdint>
#include <string>

namespace inspect {

// `picture` is the path of the picture written, or "" for none.
// `diagnosis` (diagnostics.h) adds to each call what it looked for, the reason in
// words with its remedy, the sides of failed ratios, the nearest disc after no
// circle and the accepted circle's edge support.
std::string explanationJson(const std::string& photo, std::int32_t cropX, std::int32_t cropY,
                            const quenlar::PairTrace& traces, const std::string& picture, const Diagnosis& diagnosis);

}  // namespace inspect
