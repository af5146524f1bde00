// One photograph's settings-free locator steps run once for two inspection
// calls (findcircles and getscore), and each call going on from them with its
// own settings, seeing what it would have seen running alone.
#pragma once

#include "call_trace.h"
#include "disc_locator.h"

#include <opencv2/core.hpp>

#include <exception>
#include <string>

namespace quenlar {

// What a caller keeps of the loaded photograph, to show it again as it was taken.
struct KeptPhotograph {
    enum class Mode { whole, margins };
    Mode mode = Mode::whole;
    // With `whole`: a handle on the photograph (not a copy), empty when it could
    // not be read. With `margins` the same until the flipped colour frame is
    // made, which holds the rest of the photograph; then copies of the left
    // margin (every row) and of the top margin (right of it) instead, so that
    // the photograph is not held while the calls go on.
    cv::Mat whole;
    cv::Mat leftMargin;
    cv::Mat topMargin;
};

// The settings-free steps run once for both inspection calls of one photograph,
// with the colour frame kept, and the error that stopped them, if any.
struct SharedSearch {
    DiscFrames frames;
    std::exception_ptr error;
    CallTrace trace;  // where the shared steps ended, and the frame's size
    bool kept = false;
    KeptPhotograph photograph;  // with `kept`
};

// Runs searchFrame for both calls; an error is kept in the result, not raised.
// `keep`, when given, is the mode the photograph is kept in.
SharedSearch searchFrameOnce(const std::string& imagePath, int cropX, int cropY,
                             const KeptPhotograph::Mode* keep = nullptr);

// One call's locator from the shared steps on: `frames` gets handles on the shared
// images (the colour frame only when `settings` crop from it), then the shared
// steps' error is raised again, if they had one, so that the call's own handler
// sees the error and the frames it would have seen running alone; else checkDisc.
LocateOutcome continueLocate(const SharedSearch& shared, const LocatorSettings& settings,
                             DiscFrames& frames, CallTrace* trace = nullptr);

// The locator of one inspection call: continueLocate from `shared` when another
// call's shared steps ran on the photograph already, else locateDisc on the
// photograph at `imagePath` with the margins.
LocateOutcome locateFor(const std::string& imagePath, int cropX, int cropY, const SharedSearch* shared,
                        const LocatorSettings& settings, DiscFrames& frames,
                        CallTrace* trace = nullptr);

}  // namespace quenlar
